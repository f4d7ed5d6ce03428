#include "log/registro.h"

#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "log/relogio_do_registro.h"
#include "log/sistema.h"
#include "log/utf8.h"
#include "common/trava.h"

namespace registro {

namespace {

// The innermost lock of the component: nothing else is taken while it is held.
Trava travaDoRegistro;
std::optional<Carimbo> carimboFixo;  // under travaDoRegistro

constexpr std::uint64_t tamanhoMaximo = 200000;
constexpr wchar_t formatoDoPrefixo[] = L"%02d/%02d %02d:%02d:%02d.%03d [%lu] ";
constexpr char marcaDeOrdem[] = "\xEF\xBB\xBF";

// The line as a text-mode stream writes it: every line feed becomes CR LF.
std::wstring comFinsDeLinha(const std::wstring& texto) {
    std::wstring r;
    r.reserve(texto.size() + 2);
    for (wchar_t c : texto) {
        if (c == L'\n') r += L'\r';
        r += c;
    }
    return r;
}

// The local application-data folder found by the last lookup that served; empty until then
// and again after it stopped serving (under travaDoRegistro). Never destroyed: the component's
// threads log until the process ends.
std::wstring& pastaLocalGuardada = *new std::wstring;

// The message already formatted: a reserved line is formatted under its caller's lock.
void escreverMensagem(const std::wstring& mensagem) {
    // The known folder is looked up once; again only while none was found, or when the one
    // found has gone (moved), and then at once, so that the line is not lost to a stale path.
    // The folders below it are made or found afresh on every line.
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        const bool guardada = !pastaLocalGuardada.empty();
        if (!guardada && (!sistema::pastaLocal(pastaLocalGuardada) || pastaLocalGuardada.empty())) {
            pastaLocalGuardada.clear();
            return;
        }
        std::wstring pasta = pastaLocalGuardada;
        pasta += sistema::separador;
        pasta += identificadorDoAplicativo;
        pasta += sistema::separador;
        pasta += L"barra";
        sistema::criarPasta(pasta);

        std::wstring arquivo = pasta;
        arquivo += sistema::separador;
        arquivo += L"registro.txt";

        // The full size: a file of 4 GiB or more is over the cap as well.
        std::uint64_t tamanho = 0;
        if (sistema::tamanhoDoArquivo(arquivo, tamanho) && tamanho > tamanhoMaximo) sistema::apagarArquivo(arquivo);

        sistema::Arquivo saida(arquivo);
        if (!saida.aberto()) {
            // Only a known folder that is no longer there is looked up again (it moved);
            // while it is there the line is lost as any refused line is.
            if (!guardada || sistema::existePasta(pastaLocalGuardada)) return;
            pastaLocalGuardada.clear();
            continue;
        }

        const Carimbo c = carimboFixo ? *carimboFixo : sistema::agora();
        const Argumento prefixo[] = {argumento(c.dia),     argumento(c.mes),     argumento(c.hora),
                                     argumento(c.minuto),  argumento(c.segundo), argumento(c.milissegundo),
                                     argumento(c.processo)};
        std::wstring linha = formatar(formatoDoPrefixo, prefixo, std::size(prefixo));
        linha += mensagem;
        linha += L'\n';

        std::string bytes;
        if (saida.vazio()) bytes = marcaDeOrdem;
        bytes += paraUtf8(comFinsDeLinha(linha));
        saida.escrever(bytes);
        return;
    }
}

// Reserved lines not yet written, in the order of their reservation. Never destroyed.
Trava travaDasReservadas;  // innermost: held only to add or take lines
std::list<std::wstring>& reservadas = *new std::list<std::wstring>;

// Under travaDoRegistro: the reserved lines first, so that every line keeps its place.
void escreverReservadas() {
    std::list<std::wstring> agora;
    {
        std::lock_guard<Trava> trava(travaDasReservadas);
        agora.swap(reservadas);
    }
    for (const auto& m : agora) {
        try {
            escreverMensagem(m);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }
}

}  // namespace

void registrarLinha(const wchar_t* formato, const Argumento* args, std::size_t n) {
    try {
        std::wstring mensagem = formatar(formato, args, n);
        std::lock_guard<Trava> trava(travaDoRegistro);
        escreverReservadas();
        escreverMensagem(mensagem);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // A line that cannot be written is gone.
    }
}

Reserva::Reserva(const wchar_t* formato, std::size_t texto) : linha_(1) {
    std::size_t conversoes = 0, tamanho = 0;
    for (const wchar_t* p = formato; p && *p; ++p, ++tamanho)
        if (*p == L'%') ++conversoes;
    // A number takes at most 20 digits and its sign.
    linha_.front().reserve(tamanho + texto + 21 * conversoes);
}

void reservarLinha(Reserva& reserva, const wchar_t* formato, const Argumento* args, std::size_t n) {
    if (reserva.linha_.empty()) reserva.linha_.emplace_back();
    std::wstring& mensagem = reserva.linha_.front();
    mensagem.clear();
    formatarEm(mensagem, formato, args, n);
    std::lock_guard<Trava> trava(travaDasReservadas);
    reservadas.splice(reservadas.end(), reserva.linha_);
}

void escreverLinhasReservadas() {
    try {
        std::lock_guard<Trava> trava(travaDoRegistro);
        escreverReservadas();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
    }
}

void esquecerPastaDoRegistro() {
    std::lock_guard<Trava> trava(travaDoRegistro);
    pastaLocalGuardada.clear();
}

void definirRelogioDoRegistro(const Carimbo* fixo) {
    std::lock_guard<Trava> trava(travaDoRegistro);
    if (fixo)
        carimboFixo = *fixo;
    else
        carimboFixo.reset();
}

}  // namespace registro
