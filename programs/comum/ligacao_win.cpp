#include "programs/comum/ligacao_win.h"

#include <algorithm>

#include "programs/comum/barra_win.h"
#include "programs/comum/sistema_win.h"

namespace comum {

namespace {

constexpr std::size_t maisAlheias = 16;

// Waits on the stop event (if any) for `ms`; true when it came.
bool pararEm(HANDLE parar, DWORD ms) {
    if (!parar) {
        Sleep(ms);
        return false;
    }
    return WaitForSingleObject(parar, ms) == WAIT_OBJECT_0;
}

}  // namespace

std::string canoAlheio(std::string_view cano, DWORD servidor, DWORD barra) {
    return "o cano " + std::string(cano) + " é servido pelo processo " + std::to_string(servidor) +
           ", que não é a barra de tarefas" +
           (barra ? " (processo " + std::to_string(barra) + ")" : std::string(" (não há barra de tarefas)"));
}

Ligacao::Ligacao(std::wstring nome, HANDLE parar, Dizer dizer, bool verificar)
    : nome_(utf8(nome)),
      w_(std::move(nome)),
      parar_(parar),
      dizer_(std::move(dizer)),
      verificar_(verificar),
      escrita_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Abertura Ligacao::tentar() {
    fechar();
    // Instances of another server are held open while trying again at once, so that the next
    // open reaches another instance rather than the same one; they are let go before the
    // answer, so that nobody else finds them busy because of us.
    std::vector<HandleDeArquivo> alheias;
    DWORD barra = 0;
    bool barraVista = false;
    Abertura r = Abertura::Erro;
    while (alheias.size() < maisAlheias) {
        r = abrirUma(barra, barraVista);
        if (r != Abertura::Alheio) break;
        alheias.push_back(std::move(h_));
    }
    if (r == Abertura::Aberto || alheias.empty()) return r;
    return Abertura::Alheio;
}

Abertura Ligacao::abrirUma(DWORD& barra, bool& barraVista) {
    HandleDeArquivo h(CreateFileW(w_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!h) {
        erro_ = GetLastError();
        if (erro_ == ERROR_FILE_NOT_FOUND) return Abertura::Ausente;
        if (erro_ == ERROR_PIPE_BUSY) return Abertura::Ocupado;
        return Abertura::Erro;
    }
    // A name can lead to a file or a device as well: nothing is written to what is no pipe.
    if (GetFileType(h.get()) != FILE_TYPE_PIPE) {
        erro_ = ERROR_BAD_PIPE;
        return Abertura::Erro;
    }
    ULONG servidor = 0;
    if (!GetNamedPipeServerProcessId(h.get(), &servidor)) servidor = 0;
    if (verificar_) {
        if (!barraVista) {
            barra = barraDaSessao().processo;
            barraVista = true;
        }
        if (servidor == 0 || servidor != barra) {
            if (servidor != alheioDito_ && dizer_) dizer_(canoAlheio(nome_, servidor, barra));
            alheioDito_ = servidor;
            h_ = std::move(h);
            return Abertura::Alheio;
        }
    }
    alheioDito_ = 0;
    h_ = std::move(h);
    servidor_ = servidor;
    if (servidor) processo_.reset(OpenProcess(SYNCHRONIZE, FALSE, servidor));
    return Abertura::Aberto;
}

Abertura Ligacao::abrir() {
    ULONGLONG inicio = GetTickCount64();
    DWORD pausa = primeiraPausaMs;
    auto dizer = [&](const std::string& s) {
        if (dizer_) dizer_(s);
    };
    for (;;) {
        const Abertura a = tentar();
        if (a == Abertura::Aberto) return a;
        const ULONGLONG passou = GetTickCount64() - inicio;
        if (a == Abertura::Alheio) {
            // Another process has the name: the taskbar's component may yet come (or be there
            // too, behind another instance).
            if (pararEm(parar_, pausa)) return Abertura::Parado;
            pausa = std::min(pausa * 2, maiorPausaMs);
            inicio = GetTickCount64();
            continue;
        }
        // A server between two instances has none for a moment: the same answer as no
        // server at all. Only an absence that lasts means nobody listens.
        if (a == Abertura::Ausente && passou < prazoSemCanoMs) {
            if (pararEm(parar_, 10)) return Abertura::Parado;
            continue;
        }
        if (a == Abertura::Ausente) {
            dizer("nenhum componente está à escuta em " + nome_ +
                  " (a barra de tarefas não tem o componente carregado nesta sessão)");
            return a;
        }
        if (a == Abertura::Erro) {
            dizer(erro_ == ERROR_BAD_PIPE ? nome_ + " não é um cano; nada foi escrito"
                                          : "não consegui abrir " + nome_ + " (erro " + std::to_string(erro_) + ")");
            return a;
        }
        if (passou >= prazoOcupadoMs) {
            dizer("todas as instâncias de " + nome_ + " continuam ocupadas após " +
                  std::to_string(prazoOcupadoMs / 1000) + " s");
            return a;
        }
        // A free instance may appear and be taken by someone else before our open: then we
        // are told busy again and wait for what is left of the time, in short steps so that
        // a stop request is heard.
        WaitNamedPipeW(w_.c_str(), static_cast<DWORD>(std::min<ULONGLONG>(prazoOcupadoMs - passou, 250)));
        if (pararEm(parar_, 0)) return Abertura::Parado;
    }
}

Abertura Ligacao::esperarVolta(const std::vector<HANDLE>& tambem, DWORD* acordou) {
    for (;;) {
        const Abertura a = tentar();
        if (a == Abertura::Aberto) {
            pausa_ = primeiraPausaMs;
            return a;
        }
        std::vector<HANDLE> eventos;
        if (parar_) eventos.push_back(parar_);
        eventos.insert(eventos.end(), tambem.begin(), tambem.end());
        const DWORD pausa = pausa_;
        pausa_ = std::min(pausa_ * 2, maiorPausaMs);
        if (eventos.empty()) {
            Sleep(pausa);
            continue;
        }
        const DWORD r = WaitForMultipleObjects(DWORD(eventos.size()), eventos.data(), FALSE, pausa);
        if (r == WAIT_TIMEOUT) continue;
        const DWORD i = r - WAIT_OBJECT_0;
        if (i >= eventos.size()) {
            Sleep(pausa);  // a handle gone bad: wait as if nothing had come
            continue;
        }
        if (parar_ && i == 0) return Abertura::Parado;
        if (acordou) *acordou = parar_ ? i - 1 : i;
        return Abertura::Ausente;
    }
}

Escrita Ligacao::escrever(std::string_view linha) {
    if (!h_) return Escrita::Caiu;
    OVERLAPPED ov{};
    ov.hEvent = escrita_.get();
    ResetEvent(ov.hEvent);
    DWORD escritos = 0;
    if (!WriteFile(h_.get(), linha.data(), static_cast<DWORD>(linha.size()), nullptr, &ov)) {
        erro_ = GetLastError();
        if (erro_ != ERROR_IO_PENDING) return Escrita::Caiu;
        // A server that does not read blocks the write once the pipe's buffer is full: a
        // stop request ends it.
        HANDLE eventos[2] = {ov.hEvent, parar_};
        const DWORD r = WaitForMultipleObjects(parar_ ? 2 : 1, eventos, FALSE, INFINITE);
        if (r != WAIT_OBJECT_0) {
            CancelIoEx(h_.get(), &ov);
            GetOverlappedResult(h_.get(), &ov, &escritos, TRUE);
            return Escrita::Parada;
        }
    }
    if (!GetOverlappedResult(h_.get(), &ov, &escritos, TRUE)) {
        erro_ = GetLastError();
        return Escrita::Caiu;
    }
    if (escritos != linha.size()) return Escrita::Caiu;
    return Escrita::Feita;
}

void Ligacao::fechar() {
    h_.reset();
    processo_.reset();
    servidor_ = 0;
}

}  // namespace comum
