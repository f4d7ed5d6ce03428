// The log's own formatter: the arguments carry their kind, so a conversion that does
// not fit its argument is shown as it stands instead of reading the wrong thing.
#include <climits>
#include <cstdint>

#include "log/registro.h"

namespace registro {

namespace {

enum class Tamanho { Nenhum, Longo, LongoLongo, Medida };

// The bits of the unsigned type that a length names, for a negative value read as unsigned.
unsigned bitsDe(Tamanho t) {
    switch (t) {
        case Tamanho::Longo: return sizeof(unsigned long) * CHAR_BIT;
        case Tamanho::LongoLongo: return sizeof(unsigned long long) * CHAR_BIT;
        case Tamanho::Medida: return sizeof(std::size_t) * CHAR_BIT;
        default: return sizeof(unsigned) * CHAR_BIT;
    }
}

// Written at the end of `buf`.
std::wstring_view algarismos(std::uint64_t v, unsigned base, bool maiusculas, wchar_t (&buf)[24]) {
    const wchar_t* digitos = maiusculas ? L"0123456789ABCDEF" : L"0123456789abcdef";
    wchar_t* fim = buf + 24;
    wchar_t* p = fim;
    do {
        *--p = digitos[v % base];
        v /= base;
    } while (v != 0);
    return std::wstring_view(p, static_cast<std::size_t>(fim - p));
}

// The widest field a format may ask for; a longer width is taken as this.
constexpr std::size_t larguraMaxima = 256;

}  // namespace

std::wstring formatar(const wchar_t* formato, const Argumento* args, std::size_t n) {
    std::wstring r;
    formatarEm(r, formato, args, n);
    return r;
}

// Straight into `r`, with no string of its own: a line that fits the room `r` has allocates nothing.
void formatarEm(std::wstring& r, const wchar_t* formato, const Argumento* args, std::size_t n) {
    if (!formato) return;
    std::size_t proximo = 0;
    const wchar_t* p = formato;
    while (*p) {
        if (*p != L'%') {
            r += *p++;
            continue;
        }
        const wchar_t* inicio = p++;
        if (*p == L'%') {
            r += L'%';
            ++p;
            continue;
        }
        bool zeros = false;
        if (*p == L'0') {
            zeros = true;
            ++p;
        }
        std::size_t largura = 0;
        while (*p >= L'0' && *p <= L'9') {
            largura = largura * 10 + static_cast<std::size_t>(*p - L'0');
            if (largura > larguraMaxima) largura = larguraMaxima;
            ++p;
        }
        Tamanho tamanho = Tamanho::Nenhum;
        if (*p == L'l' && p[1] == L'l') {
            tamanho = Tamanho::LongoLongo;
            p += 2;
        } else if (*p == L'l') {
            tamanho = Tamanho::Longo;
            ++p;
        } else if (*p == L'z') {
            tamanho = Tamanho::Medida;
            ++p;
        }
        const wchar_t conversao = *p;
        const bool texto = conversao == L's';
        const bool numero = conversao == L'd' || conversao == L'i' || conversao == L'u' || conversao == L'x' ||
                            conversao == L'X';
        if (!(numero || (texto && (tamanho == Tamanho::Nenhum || tamanho == Tamanho::Longo)))) {
            // Unknown: copied up to the character that is not understood, which follows as text.
            r.append(inicio, p);
            continue;
        }
        ++p;
        if (proximo >= n) {
            r.append(inicio, p);
            continue;
        }
        const Argumento& a = args[proximo++];
        if (texto != (a.tipo == Argumento::Texto)) {
            r.append(inicio, p);
            continue;
        }

        std::wstring_view sinal, corpo;
        wchar_t buf[24];
        if (texto) {
            corpo = a.s;
            zeros = false;
        } else if (conversao == L'd' || conversao == L'i') {
            if (a.tipo == Argumento::Inteiro && a.i < 0) {
                sinal = L"-";
                corpo = algarismos(0 - static_cast<std::uint64_t>(a.i), 10, false, buf);
            } else {
                corpo = algarismos(a.tipo == Argumento::Inteiro ? static_cast<std::uint64_t>(a.i) : a.u, 10, false, buf);
            }
        } else {
            std::uint64_t v = a.u;
            if (a.tipo == Argumento::Inteiro) {
                // As the C runtime reads a signed value for an unsigned conversion.
                v = static_cast<std::uint64_t>(a.i);
                if (a.i < 0 && bitsDe(tamanho) < 64) v &= (std::uint64_t{1} << bitsDe(tamanho)) - 1;
            }
            corpo = conversao == L'u' ? algarismos(v, 10, false, buf) : algarismos(v, 16, conversao == L'X', buf);
        }
        const std::size_t ocupado = sinal.size() + corpo.size();
        const std::size_t falta = largura > ocupado ? largura - ocupado : 0;
        if (zeros) {
            r += sinal;
            r.append(falta, L'0');
        } else {
            r.append(falta, L' ');
            r += sinal;
        }
        r += corpo;
    }
}

}  // namespace registro
