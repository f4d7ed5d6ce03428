// The diagnostic log: one line per call to registrar, appended to "registro.txt".
// The format is a wide printf-style format; its conversions are checked against the
// arguments at run time by the project's own formatter (a %s is always a wide string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <type_traits>

namespace registro {

// The folder of the controlling application under the user's local application-data
// folder; the log lives in its subfolder "barra". The log never creates this folder.
inline constexpr wchar_t identificadorDoAplicativo[] = L"app.ulo.controle";

// One argument of a format, kept by kind so that the formatter can check it.
struct Argumento {
    enum Tipo { Inteiro, SemSinal, Texto } tipo;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    std::wstring_view s;
};

inline Argumento argumento(const wchar_t* s) { return {Argumento::Texto, 0, 0, s ? std::wstring_view(s) : std::wstring_view()}; }
inline Argumento argumento(const std::wstring& s) { return {Argumento::Texto, 0, 0, std::wstring_view(s)}; }
inline Argumento argumento(std::wstring_view s) { return {Argumento::Texto, 0, 0, s}; }
template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
Argumento argumento(T v) { return {Argumento::Inteiro, static_cast<std::int64_t>(v), 0, {}}; }
template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
Argumento argumento(T v) { return {Argumento::SemSinal, 0, static_cast<std::uint64_t>(v), {}}; }
template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
Argumento argumento(T v) { return argumento(static_cast<std::underlying_type_t<T>>(v)); }

// Formats `formato` with the arguments. Conversions: %s (wide string), %d/%i, %u, %x/%X,
// with an optional 0 flag, a width and the lengths l, ll and z; %%. A conversion that is
// unknown, lacks its argument or does not fit the argument's kind is copied as it stands
// (a misfit still uses up its argument).
std::wstring formatar(const wchar_t* formato, const Argumento* args, std::size_t n);
// The same, appended to `saida`.
void formatarEm(std::wstring& saida, const wchar_t* formato, const Argumento* args, std::size_t n);

// Writes one line; a line that cannot be written is dropped. Only std::bad_alloc leaves it.
void registrarLinha(const wchar_t* formato, const Argumento* args, std::size_t n);

// A line's room, made before a lock of the caller's: room for `formato` with texts of
// `texto` characters in all and numbers of any size, so that reserving the line under that lock
// allocates nothing. Only std::bad_alloc leaves it.
class Reserva {
public:
    Reserva(const wchar_t* formato, std::size_t texto);

private:
    friend void reservarLinha(Reserva&, const wchar_t*, const Argumento*, std::size_t);
    std::list<std::wstring> linha_;  // one node, handed to the log when reserved
};

// Takes a line's place among the log's lines now (formatted into the reserva's room, nothing
// written), under a lock of the caller's that must not wait for the file; once a reserva has
// been used it is empty. escreverLinhasReservadas, called once that lock is released, writes
// it (or another thread's call of the log already has). Only std::bad_alloc leaves either
// (and from reservarLinha only when the line outgrows its room).
void reservarLinha(Reserva& reserva, const wchar_t* formato, const Argumento* args, std::size_t n);
void escreverLinhasReservadas();

}  // namespace registro

template <class... A>
void reservarRegistro(registro::Reserva& reserva, const wchar_t* formato, const A&... args) {
    const registro::Argumento lista[] = {registro::argumento(args)...};
    registro::reservarLinha(reserva, formato, lista, sizeof...(A));
}

template <class... A>
void registrar(const wchar_t* formato, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        registro::registrarLinha(formato, nullptr, 0);
    } else {
        const registro::Argumento lista[] = {registro::argumento(args)...};
        registro::registrarLinha(formato, lista, sizeof...(A));
    }
}
