// The slice of the XAML visual tree diagnostics ABI that the component uses.
// Slots are the real vtable order; methods after the last one used are not declared.
#pragma once

#include "common/com.h"

using InstanceHandle = UINT64;

struct ParentChildRelation {
    InstanceHandle Parent;
    InstanceHandle Child;
    unsigned int ChildIndex;
};

struct SourceInfo {
    BSTR FileName;
    unsigned int LineNumber;
    unsigned int ColumnNumber;
    unsigned int CharPosition;
    BSTR Hash;
};

struct VisualElement {
    InstanceHandle Handle;
    SourceInfo SrcInfo;
    BSTR Type;
    BSTR Name;
    unsigned int NumChildren;
};

static_assert(sizeof(ParentChildRelation) == 24);
static_assert(sizeof(SourceInfo) == 32);
static_assert(sizeof(VisualElement) == 64);

// Real enumerator values; the names carry a prefix so that they do not leak into the global scope.
enum VisualMutationType : int { VisualMutationAdd = 0, VisualMutationRemove = 1 };
enum VisualElementState : int { ElementStateErrorResolved = 0, ElementStateErrorResourceNotFound = 1, ElementStateErrorInvalidResource = 2 };

struct IVisualTreeServiceCallback : IUnknown {
    // slot 3; the structs are passed by value, which on x64 means by pointer to a caller's copy
    virtual HRESULT STDMETHODCALLTYPE OnVisualTreeChange(ParentChildRelation relation, VisualElement element,
                                                         VisualMutationType mutationType) = 0;
};

struct IVisualTreeServiceCallback2 : IVisualTreeServiceCallback {
    // slot 4
    virtual HRESULT STDMETHODCALLTYPE OnElementStateChanged(InstanceHandle element, VisualElementState elementState,
                                                            LPCWSTR context) = 0;
};

struct IVisualTreeService : IUnknown {
    // slot 3
    virtual HRESULT STDMETHODCALLTYPE AdviseVisualTreeChange(IVisualTreeServiceCallback* callback) = 0;
};
struct IVisualTreeService2 : IVisualTreeService {};
struct IVisualTreeService3 : IVisualTreeService2 {};

struct IXamlDiagnostics : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDispatcher(IInspectable** dispatcher) = 0;    // 3
    virtual HRESULT STDMETHODCALLTYPE GetUiLayer(IInspectable** layer) = 0;            // 4
    virtual HRESULT STDMETHODCALLTYPE GetApplication(IInspectable** application) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE GetIInspectableFromHandle(InstanceHandle handle, IInspectable** instance) = 0;  // 6
};

__CRT_UUID_DECL(IXamlDiagnostics, 0x18c9e2b6, 0x3f43, 0x4116, 0x9f, 0x2b, 0xff, 0x93, 0x5d, 0x77, 0x70, 0xd2)
__CRT_UUID_DECL(IVisualTreeService, 0xa593b11a, 0xd17f, 0x48bb, 0x8f, 0x66, 0x83, 0x91, 0x07, 0x31, 0xc8, 0xa5)
__CRT_UUID_DECL(IVisualTreeService2, 0x130f5136, 0xec43, 0x4f61, 0x89, 0xc7, 0x98, 0x01, 0xa3, 0x6d, 0x2e, 0x95)
__CRT_UUID_DECL(IVisualTreeService3, 0x0e79c6e0, 0x85a0, 0x4be8, 0xb4, 0x1a, 0x65, 0x5c, 0xf1, 0xfd, 0x19, 0xbd)
__CRT_UUID_DECL(IVisualTreeServiceCallback, 0xaa7a8931, 0x80e4, 0x4fec, 0x8f, 0x3b, 0x55, 0x3f, 0x87, 0xb4, 0x96, 0x6e)
__CRT_UUID_DECL(IVisualTreeServiceCallback2, 0xbad9eb88, 0xae77, 0x4397, 0xb9, 0x48, 0x5f, 0xa2, 0xdb, 0x0a, 0x19, 0xea)
