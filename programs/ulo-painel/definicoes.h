// What ulo-painel keeps: the look, the rule by window state and start at logon, and the
// file that holds them (painel.json). The format lives here alone; portable, so that it is
// tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace painel {

// A look: the taskbar's own, a colour (with its alpha) or acrylic tinted with a colour.
struct Aparencia {
    enum class Tipo { Normal, Cor, Acrilico };
    Tipo tipo = Tipo::Normal;
    std::uint32_t argb = 0xFF0078D7;  // kept while Normal, so that the colour is there to go back to

    // Normal equals Normal whatever colour each remembers.
    friend bool operator==(const Aparencia& a, const Aparencia& b) {
        return a.tipo == b.tipo && (a.tipo == Tipo::Normal || a.argb == b.argb);
    }
};

Aparencia normal();
Aparencia cor(std::uint32_t argb);
Aparencia acrilico(std::uint32_t argb);

// The line that asks the component for it, line feed included: "normal", "cor rrggbb" when
// opaque, "cor rrggbbaa", "acrilico rrggbbaa".
std::string linhaDaAparencia(const Aparencia& a);

// What the user reads of it (the icon's tooltip, the window): "Normal", "Cor 0078D7",
// "Cor 0078D7, opacidade 80 %", "Acrílico 0078D7, opacidade 60 %".
std::string descricao(const Aparencia& a);

// Opacity in percent (0 to 100) and back to an alpha.
int opacidade(std::uint32_t argb);
std::uint32_t comOpacidade(std::uint32_t argb, int percento);

// "RRGGBB" (opaque) or "RRGGBBAA", either case; nothing for anything else.
std::optional<std::uint32_t> corDeTexto(std::string_view texto);
// "RRGGBBAA", upper case.
std::string textoDaCor(std::uint32_t argb);

// The looks the icon's menu names.
struct AparenciaComNome {
    const char* nome;
    Aparencia aparencia;
};
const std::vector<AparenciaComNome>& aparenciasComNome();

// "While a window is maximised": a second look.
struct Regra {
    bool ativa = false;
    Aparencia aparencia = cor(0xFF202020);
};

struct Definicoes {
    Aparencia aparencia;
    Regra regra;
    bool iniciarComOWindows = false;
    // The document as it was read: fields this version does not know are written back.
    nlohmann::json lido = nlohmann::json::object();
};

// The look to show now.
Aparencia aparenciaEfetiva(const Definicoes& d, bool haJanelaMaximizada);

struct Leitura {
    std::optional<Definicoes> definicoes;
    std::string erro;  // when there are none: why the text cannot be read
};
Leitura lerDefinicoes(std::string_view texto);

// The whole file's text.
std::string escreverDefinicoes(const Definicoes& d);

}  // namespace painel
