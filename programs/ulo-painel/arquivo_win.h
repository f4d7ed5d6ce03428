// ulo-painel's files in the application folder: the settings (painel.json) and its log.
#pragma once

#include <string>
#include <string_view>

#include "programs/ulo-painel/definicoes.h"

namespace painel {

// <pasta do aplicativo>\painel.json
std::wstring arquivoDasDefinicoes();

struct Carregadas {
    Definicoes definicoes;
    std::string aviso;  // not empty: the file could not be read (and where it was put aside)
};
// No file: the defaults. A file that does not read as settings is renamed beside it
// ("painel.json.ilegivel-<data>") and the defaults are used.
Carregadas carregarDefinicoes(const std::wstring& arquivo);

// The whole text, written to "<arquivo>.novo", flushed to the disk, then moved over
// `arquivo` in one step; until the move the old file stays whole. "" or why it failed.
std::string escreverAtomico(const std::wstring& arquivo, std::string_view texto);
// The two steps apart, for whoever must show what an interruption between them leaves.
std::wstring temporarioDe(const std::wstring& arquivo);
std::string escreverTemporario(const std::wstring& temporario, std::string_view texto);
std::string substituir(const std::wstring& temporario, const std::wstring& arquivo);

std::string guardarDefinicoes(const std::wstring& arquivo, const Definicoes& d);

// One line in <pasta do aplicativo>\painel-registro.txt, with the local time.
void registrar(const std::string& texto);
std::wstring arquivoDoRegistroDoPainel();

}  // namespace painel
