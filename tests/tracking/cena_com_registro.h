// The small taskbar of cena.h with the log in a folder of its own, and the lines this process
// wrote to it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log/registro.h"
#include "log/relogio_do_registro.h"
#include "tests/log/ambiente.h"
#include "tests/tracking/cena.h"

class CenaComRegistro : public Cena, protected ambiente::RegistroIsolado {
protected:
    void SetUp() override {
        Cena::SetUp();
        ASSERT_EQ(preparar(), "");
    }
    void TearDown() override {
        descartar();
        Cena::TearDown();
    }
    // This process's messages of the log (its fixed stamp tells them from the lines of
    // other tests' processes that share the folder), without prefix and line end.
    std::vector<std::string> linhas() {
        std::ifstream f(aplicativo / L"barra" / L"registro.txt", std::ios::binary);
        std::string tudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (tudo.rfind("\xEF\xBB\xBF", 0) == 0) tudo.erase(0, 3);
        std::vector<std::string> r;
        const std::string prefixo = ambiente::prefixoFixo;
        for (std::size_t p = 0; p < tudo.size();) {
            std::size_t fim = tudo.find("\r\n", p);
            if (fim == std::string::npos) fim = tudo.size();
            std::string linha = tudo.substr(p, fim - p);
            if (linha.rfind(prefixo, 0) == 0) r.push_back(linha.substr(prefixo.size()));
            p = fim + 2;
        }
        return r;
    }
};
