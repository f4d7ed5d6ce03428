// The slices of Windows.UI.Xaml, Windows.System and Windows.Foundation that the
// component uses, with their real IIDs and slot numbers. WinRT interfaces begin at
// slot 6 (after IUnknown and IInspectable); delegates derive from IUnknown, Invoke at 3.
// Placeholders (`slotN`) stand for methods in between that the component never calls.
// RequestedTheme lives on IFrameworkElement2, not on IFrameworkElement.
#pragma once

#include "common/com.h"

namespace xaml {

// The underlying type is fixed at INT32 because get_RequestedTheme writes four bytes through a
// pointer to it. Default requests no theme of its own, so the element follows its parent's.
enum class ElementTheme : INT32 { Default = 0, Light = 1, Dark = 2 };

// The field order is the byte order in memory, which differs from a packed ARGB integer. {255,
// 0x20, 0x40, 0x60} lies as FF 20 40 60, and a little-endian load of it gives 0x604020FF, so
// conversions to 0xAARRGGBB must go channel by channel.
struct Color {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};
// Setters such as put_Color take this struct by value, so padding or a wider channel would change
// what the callee receives.
static_assert(sizeof(Color) == 4);

// Alpha counts as well: two colours with alpha 0 that differ only in R are unequal, although both
// are invisible.
inline bool operator==(const Color& a, const Color& b) {
    return a.A == b.A && a.R == b.R && a.G == b.G && a.B == b.B;
}

// Serves as a key: the pointer is handed back to GetValue, ClearValue and the change registrations
// to say which property is meant.
struct IDependencyProperty : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE slot6() = 0;  // GetMetadata
};

// Calls go by position, not by name, so swapping or dropping a declaration here would still
// compile and then call another method with the wrong arguments.
struct IDependencyObject : IInspectable {
    // Gives the effective value, whichever source it comes from; ReadLocalValue looks only at what
    // was set on the object itself.
    virtual HRESULT STDMETHODCALLTYPE GetValue(IDependencyProperty* dp, IInspectable** result) = 0;        // 6
    virtual HRESULT STDMETHODCALLTYPE SetValue(IDependencyProperty* dp, IInspectable* value) = 0;          // 7
    // Removes the local value, so that a style, an inherited value or the default shows again.
    // Setting null or Default instead would leave a local value in place.
    virtual HRESULT STDMETHODCALLTYPE ClearValue(IDependencyProperty* dp) = 0;                             // 8
    // Without a local value the result is the UnsetValue object, not null, so a null test alone
    // can't tell the two cases apart.
    virtual HRESULT STDMETHODCALLTYPE ReadLocalValue(IDependencyProperty* dp, IInspectable** result) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE slot10() = 0;  // GetAnimationBaseValue
    virtual HRESULT STDMETHODCALLTYPE slot11() = 0;  // get_Dispatcher
};

// DependencyPropertyChangedCallback: called after the value has changed; no old or new value.
struct IDependencyPropertyChangedCallback : IUnknown {
    // A handler that needs the new value has to read it back from `sender`, using `dp` when it
    // watches several properties.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IDependencyObject* sender, IDependencyProperty* dp) = 0;  // 3
};

// The token is a plain INT64, not an EventRegistrationToken.
struct IDependencyObject2 : IInspectable {
    // Keep the token together with the object and the property: unregistering needs all three, and
    // the callback pointer can't stand in for them.
    virtual HRESULT STDMETHODCALLTYPE RegisterPropertyChangedCallback(IDependencyProperty* dp,
                                                                      IDependencyPropertyChangedCallback* callback,
                                                                      INT64* token) = 0;                    // 6
    virtual HRESULT STDMETHODCALLTYPE UnregisterPropertyChangedCallback(IDependencyProperty* dp, INT64 token) = 0;  // 7
};

struct IDependencyPropertyStatics : IInspectable {
    // A sentinel object, recognised by identity: compare it with ReadLocalValue's result as
    // IUnknown pointers, since two interfaces of one object may have different addresses.
    virtual HRESULT STDMETHODCALLTYPE get_UnsetValue(IInspectable** result) = 0;  // 6
};

// On the factory of Shape (not of Rectangle).
struct IShapeStatics : IInspectable {
    // Like other interface out parameters, the result carries a reference that the caller must
    // release.
    virtual HRESULT STDMETHODCALLTYPE get_FillProperty(IDependencyProperty** result) = 0;  // 6
};

// Gives the key for watching, reading or clearing RequestedTheme through IDependencyObject, which
// the plain getter and setter of IFrameworkElement2 can't do.
struct IFrameworkElementStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_RequestedThemeProperty(IDependencyProperty** result) = 0;  // 6
};

struct IFrameworkElement : IInspectable {};

struct IFrameworkElement2 : IInspectable {
    // Reports the theme requested on this very element. Default here doesn't tell whether the
    // element is drawn light or dark.
    virtual HRESULT STDMETHODCALLTYPE get_RequestedTheme(ElementTheme* value) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE put_RequestedTheme(ElementTheme value) = 0;   // 7
};

struct IBrush : IInspectable {
    // Multiplies with the colour's own alpha: alpha 255 at opacity 0.5 shows about half
    // transparent, so the colour alone doesn't tell how solid a brush looks.
    virtual HRESULT STDMETHODCALLTYPE get_Opacity(double* value) = 0;  // 6
};

struct ISolidColorBrush : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Color(Color* value) = 0;  // 6
    // Changes the brush in place, so every shape that shares the brush changes with it.
    virtual HRESULT STDMETHODCALLTYPE put_Color(Color value) = 0;   // 7
};

struct ISolidColorBrushFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateInstanceWithColor(Color color, ISolidColorBrush** value) = 0;  // 6
};

// HostBackdrop blurs what lies behind the window, Backdrop what the application itself draws
// beneath the element. A zeroed variable therefore reads as HostBackdrop.
enum class AcrylicBackgroundSource : INT32 { HostBackdrop = 0, Backdrop = 1 };

struct IAcrylicBrush : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_BackgroundSource(AcrylicBackgroundSource* value) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE put_BackgroundSource(AcrylicBackgroundSource value) = 0;   // 7
    virtual HRESULT STDMETHODCALLTYPE get_TintColor(Color* value) = 0;     // 8
    virtual HRESULT STDMETHODCALLTYPE put_TintColor(Color value) = 0;      // 9
    // Strength of the tint over the blur, apart from IBrush's Opacity, which fades the whole
    // brush.
    virtual HRESULT STDMETHODCALLTYPE get_TintOpacity(double* value) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE put_TintOpacity(double value) = 0;   // 11
};

// Composable: made without an outer object, `inner` then gets nothing or a reference of its own.
struct IAcrylicBrushFactory : IInspectable {
    // A non-null `inner` must be released in addition to `value`, or the brush never goes away.
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IInspectable* outer, IInspectable** inner,
                                                     IAcrylicBrush** value) = 0;  // 6
};

// What an acrylic brush shows where the system draws no blur.
struct IXamlCompositionBrushBase : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_FallbackColor(Color* value) = 0;  // 6
    // Independent of the tint: a change of TintColor leaves this colour as it was, so both need
    // setting to keep the two looks alike.
    virtual HRESULT STDMETHODCALLTYPE put_FallbackColor(Color value) = 0;   // 7
};

struct IShape : IInspectable {
    // Succeeds with a null brush when the shape has no fill, so test the pointer as well as the
    // HRESULT.
    virtual HRESULT STDMETHODCALLTYPE get_Fill(IBrush** value) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE put_Fill(IBrush* value) = 0;   // 7
};

// The six placeholders hold slots 6 to 11 so that GetParent lands on 12. With one fewer it would
// sit on 11 and call GetChildrenCount.
struct IVisualTreeHelperStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE slot6() = 0;   // FindElementsInHostCoordinatesPoint
    virtual HRESULT STDMETHODCALLTYPE slot7() = 0;   // FindElementsInHostCoordinatesRect
    virtual HRESULT STDMETHODCALLTYPE slot8() = 0;   // FindAllElementsInHostCoordinatesPoint
    virtual HRESULT STDMETHODCALLTYPE slot9() = 0;   // FindAllElementsInHostCoordinatesRect
    virtual HRESULT STDMETHODCALLTYPE slot10() = 0;  // GetChild
    virtual HRESULT STDMETHODCALLTYPE slot11() = 0;  // GetChildrenCount
    // Gives null at the top of the tree, which is what ends a walk upwards.
    virtual HRESULT STDMETHODCALLTYPE GetParent(IDependencyObject* reference, IDependencyObject** result) = 0;  // 12
};

// EventHandler<IInspectable>, the type of CompositionTarget.Rendering.
struct IRenderingHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) = 0;  // 3
};

struct ICompositionTargetStatics : IInspectable {
    // The framework keeps producing frames while a handler is registered, so remove it as soon as
    // there is nothing left to animate.
    virtual HRESULT STDMETHODCALLTYPE add_Rendering(IRenderingHandler* handler, EventRegistrationToken* token) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE remove_Rendering(EventRegistrationToken token) = 0;  // 7
};

struct IDispatcherQueueHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;  // 3
};

struct IDispatcherQueue : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE slot6() = 0;  // CreateTimer
    // Two answers to check: the HRESULT, and `result`, which is false when the queue is shutting
    // down and won't run the handler.
    virtual HRESULT STDMETHODCALLTYPE TryEnqueue(IDispatcherQueueHandler* callback, boolean* result) = 0;  // 7
};

struct IDispatcherQueueStatics : IInspectable {
    // A thread without a queue gives a null result rather than a failure.
    virtual HRESULT STDMETHODCALLTYPE GetForCurrentThread(IDispatcherQueue** result) = 0;  // 6
};

// Activatable class ids of the statics.
inline constexpr wchar_t classeVisualTreeHelper[] = L"Windows.UI.Xaml.Media.VisualTreeHelper";
inline constexpr wchar_t classeCompositionTarget[] = L"Windows.UI.Xaml.Media.CompositionTarget";
inline constexpr wchar_t classeDispatcherQueue[] = L"Windows.System.DispatcherQueue";
inline constexpr wchar_t classeSolidColorBrush[] = L"Windows.UI.Xaml.Media.SolidColorBrush";
inline constexpr wchar_t classeAcrylicBrush[] = L"Windows.UI.Xaml.Media.AcrylicBrush";
// The array counts its final zero: 29 elements for 28 characters. Functions that take a string
// length need 28.
inline constexpr wchar_t classeShape[] = L"Windows.UI.Xaml.Shapes.Shape";
inline constexpr wchar_t classeFrameworkElement[] = L"Windows.UI.Xaml.FrameworkElement";
inline constexpr wchar_t classeDependencyProperty[] = L"Windows.UI.Xaml.DependencyProperty";

}  // namespace xaml

// These stand outside the namespace because the macro specialises a global template, hence the
// qualified names. QueryInterface matches the IID alone, so one wrong digit ends in E_NOINTERFACE.
__CRT_UUID_DECL(xaml::IDependencyProperty, 0x85b13970, 0x9bc4, 0x4e96, 0xac, 0xf1, 0x30, 0xc8, 0xfd, 0x3d, 0x55, 0xc8)
__CRT_UUID_DECL(xaml::IDependencyObject2, 0x29fed85d, 0x3d22, 0x43a1, 0xad, 0xd0, 0x17, 0x02, 0x7c, 0x08, 0xb2, 0x12)
__CRT_UUID_DECL(xaml::IDependencyPropertyChangedCallback, 0x45883d16, 0x27bf, 0x4bc1, 0xac, 0x26, 0x94, 0xc1, 0x60, 0x1f, 0x3a, 0x49)
__CRT_UUID_DECL(xaml::IDependencyPropertyStatics, 0x49e5f28f, 0x8259, 0x4d5c, 0xaa, 0xe0, 0x83, 0xd5, 0x6d, 0xbb, 0x68, 0xd9)
__CRT_UUID_DECL(xaml::IShapeStatics, 0x1d7b4c55, 0x9df3, 0x48dc, 0x91, 0x94, 0x9d, 0x30, 0x6f, 0xaa, 0x60, 0x89)
__CRT_UUID_DECL(xaml::IFrameworkElementStatics2, 0x9695db02, 0xc0d8, 0x4fa2, 0xb1, 0x00, 0x3f, 0xa2, 0xdf, 0x8b, 0x95, 0x38)
__CRT_UUID_DECL(xaml::IDependencyObject, 0x5c526665, 0xf60e, 0x4912, 0xaf, 0x59, 0x5f, 0xe0, 0x68, 0x0f, 0x08, 0x9d)
__CRT_UUID_DECL(xaml::IFrameworkElement, 0xa391d09b, 0x4a99, 0x4b7c, 0x9d, 0x8d, 0x6f, 0xa5, 0xd0, 0x1f, 0x6f, 0xbf)
__CRT_UUID_DECL(xaml::IFrameworkElement2, 0xf19104be, 0x422a, 0x4904, 0xa5, 0x2f, 0xee, 0x72, 0x01, 0x04, 0x29, 0xe5)
__CRT_UUID_DECL(xaml::IBrush, 0x8806a321, 0x1e06, 0x422c, 0xa1, 0xcc, 0x01, 0x69, 0x65, 0x59, 0xe0, 0x21)
__CRT_UUID_DECL(xaml::ISolidColorBrush, 0x9d850850, 0x66f3, 0x48df, 0x9a, 0x8f, 0x82, 0x4b, 0xd5, 0xe0, 0x70, 0xaf)
__CRT_UUID_DECL(xaml::ISolidColorBrushFactory, 0xd935ce0c, 0x86f5, 0x4da6, 0x8a, 0x27, 0xb1, 0x61, 0x9e, 0xf7, 0xf9, 0x2b)
__CRT_UUID_DECL(xaml::IAcrylicBrush, 0x79bbcf4e, 0xcd66, 0x4f1b, 0xa8, 0xb6, 0xcd, 0x6d, 0x29, 0x77, 0xc1, 0x8d)
__CRT_UUID_DECL(xaml::IAcrylicBrushFactory, 0x81a32568, 0xf6cc, 0x4013, 0x83, 0x63, 0x92, 0x8a, 0xe2, 0x3b, 0x7a, 0x61)
__CRT_UUID_DECL(xaml::IXamlCompositionBrushBase, 0x03e432d9, 0xb35c, 0x4a79, 0x81, 0x1c, 0xc5, 0x65, 0x20, 0x04, 0xda, 0x0e)
__CRT_UUID_DECL(xaml::IShape, 0x786f2b75, 0x9aa0, 0x454d, 0xae, 0x06, 0xa2, 0x46, 0x6e, 0x37, 0xc8, 0x32)
__CRT_UUID_DECL(xaml::IVisualTreeHelperStatics, 0xe75758c4, 0xd25d, 0x4b1d, 0x97, 0x1f, 0x59, 0x6f, 0x17, 0xf1, 0x2b, 0xaa)
__CRT_UUID_DECL(xaml::IRenderingHandler, 0xc50898f6, 0xc536, 0x5f47, 0x85, 0x83, 0x8b, 0x2c, 0x24, 0x38, 0xa1, 0x3b)
__CRT_UUID_DECL(xaml::ICompositionTargetStatics, 0x2b1af03d, 0x1ed2, 0x4b59, 0xbd, 0x00, 0x75, 0x94, 0xee, 0x92, 0x83, 0x2b)
__CRT_UUID_DECL(xaml::IDispatcherQueueHandler, 0xdfa2dc9c, 0x1a2d, 0x4917, 0x98, 0xf2, 0x93, 0x9a, 0xf1, 0xd6, 0xe0, 0xc8)
__CRT_UUID_DECL(xaml::IDispatcherQueue, 0x603e88e4, 0xa338, 0x4ffe, 0xa4, 0x57, 0xa5, 0xcf, 0xb9, 0xce, 0xb8, 0x99)
__CRT_UUID_DECL(xaml::IDispatcherQueueStatics, 0xa96d83d7, 0x9371, 0x4517, 0x92, 0x45, 0xd0, 0x82, 0x4a, 0xc1, 0x2c, 0x74)
