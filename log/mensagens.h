// The log's messages, exactly as they are written. Non-ASCII letters are escapes so that
// the texts do not depend on the encoding of the source files.
#pragma once

namespace mensagens {

inline constexpr wchar_t vigiaLigado[] = L"vigia da \u00e1rvore ligado: 0x%08X";
inline constexpr wchar_t setSiteFalhou[] = L"SetSite falhou: 0x%08X";
inline constexpr wchar_t canoAberto[] = L"cano aberto: %s";
inline constexpr wchar_t createNamedPipeFalhou[] = L"CreateNamedPipe falhou: %lu";
inline constexpr wchar_t canoJaExistia[] = L"cano %s j\u00e1 existia: outro processo criou-o primeiro";
inline constexpr wchar_t uloDesconectou[] = L"Ulo desconectou (cliente %llu) \u2014 barra volta ao normal";
inline constexpr wchar_t temaFixo[] = L"tema fixo em %s (%s) = %d \u2014 %zu pe\u00e7as com tema";
inline constexpr wchar_t acheiNaBarra[] = L"achei %s na barra (%zu pe\u00e7as)";
inline constexpr wchar_t connectNamedPipeFalhou[] = L"ConnectNamedPipe falhou: %lu";
// A host that keeps putting its own value back over ours: it keeps it until the next command.
inline constexpr wchar_t anfitriaoInsisteNoPreenchimento[] =
    L"o anfitri\u00e3o insiste no preenchimento de %s \u2014 fica o dele at\u00e9 o pr\u00f3ximo comando";
inline constexpr wchar_t anfitriaoInsisteNoTema[] =
    L"o anfitri\u00e3o insiste no tema de %s \u2014 fica o dele at\u00e9 o pr\u00f3ximo comando";
// A record whose element keeps failing to resolve stays in its list.
inline constexpr wchar_t resolucaoFalha[] = L"%s n\u00e3o se resolve (0x%08X) \u2014 o registro fica";
inline constexpr wchar_t pecaSemFila[] = L"pe\u00e7a %s sem fila de tela \u2014 ignorada";

}  // namespace mensagens
