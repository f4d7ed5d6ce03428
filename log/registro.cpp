#include "log/registro.h"

#include <iterator>
#include <mutex>
#include <new>
#include <optional>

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

void escreverLinha(const wchar_t* formato, const Argumento* args, std::size_t n) {
    std::wstring pasta;
    if (!sistema::pastaLocal(pasta)) return;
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
    if (!saida.aberto()) return;

    const Carimbo c = carimboFixo ? *carimboFixo : sistema::agora();
    const Argumento prefixo[] = {argumento(c.dia),     argumento(c.mes),     argumento(c.hora),
                                 argumento(c.minuto),  argumento(c.segundo), argumento(c.milissegundo),
                                 argumento(c.processo)};
    std::wstring linha = formatar(formatoDoPrefixo, prefixo, std::size(prefixo));
    linha += formatar(formato, args, n);
    linha += L'\n';

    std::string bytes;
    if (saida.vazio()) bytes = marcaDeOrdem;
    bytes += paraUtf8(comFinsDeLinha(linha));
    saida.escrever(bytes);
}

}  // namespace

void registrarLinha(const wchar_t* formato, const Argumento* args, std::size_t n) {
    try {
        std::lock_guard<Trava> trava(travaDoRegistro);
        escreverLinha(formato, args, n);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // A line that cannot be written is gone.
    }
}

void definirRelogioDoRegistro(const Carimbo* fixo) {
    std::lock_guard<Trava> trava(travaDoRegistro);
    if (fixo)
        carimboFixo = *fixo;
    else
        carimboFixo.reset();
}

}  // namespace registro
