#!/usr/bin/env python3
"""Draws the program's icon and writes it as a .ico: a blue tile whose bottom band is the
taskbar, painted orange, with three application squares on it. Small sizes as 32-bit
bitmaps (what every icon API reads), 256 px as PNG.
    icone.py <saida.ico> [<saida.png> 256 px, to look at]"""
import struct
import sys
import zlib

TAMANHOS = (16, 20, 24, 32, 40, 48, 64, 256)
AMOSTRAS = 4  # per axis and pixel: anti-aliased edges


def dentro_do_retangulo(x, y, x0, y0, x1, y1, raio):
    """Whether (x, y) lies in the rectangle with rounded corners."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + raio), x1 - raio)
    cy = min(max(y, y0 + raio), y1 - raio)
    return (x - cx) ** 2 + (y - cy) ** 2 <= raio * raio


def misturar(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


AZUL_ALTO, AZUL_BAIXO = (0x3A, 0x7B, 0xF0), (0x16, 0x3C, 0x9E)
LARANJA_ESQ, LARANJA_DIR = (0xFF, 0x9A, 0x1F), (0xF0, 0x5A, 0x28)
BRANCO = (0xFF, 0xFF, 0xFF)
TOPO_DA_BARRA = 0.64


def cor(x, y):
    """The colour at (x, y) in the unit square, or None outside the tile."""
    if not dentro_do_retangulo(x, y, 0.03, 0.03, 0.97, 0.97, 0.19):
        return None
    if y < TOPO_DA_BARRA:
        return misturar(AZUL_ALTO, AZUL_BAIXO, y / TOPO_DA_BARRA)
    for cx in (0.30, 0.50, 0.70):
        if dentro_do_retangulo(x, y, cx - 0.07, 0.735, cx + 0.07, 0.875, 0.03):
            return BRANCO
    return misturar(LARANJA_ESQ, LARANJA_DIR, x)


def desenhar(n):
    """n x n pixels, top row first, each (r, g, b, a) with straight alpha."""
    linhas = []
    for py in range(n):
        linha = []
        for px in range(n):
            soma, cobertas = [0.0, 0.0, 0.0], 0
            for sy in range(AMOSTRAS):
                for sx in range(AMOSTRAS):
                    c = cor((px + (sx + 0.5) / AMOSTRAS) / n, (py + (sy + 0.5) / AMOSTRAS) / n)
                    if c is not None:
                        cobertas += 1
                        for i in range(3):
                            soma[i] += c[i]
            if cobertas == 0:
                linha.append((0, 0, 0, 0))
            else:
                linha.append(tuple(round(s / cobertas) for s in soma) + (round(255 * cobertas / AMOSTRAS ** 2),))
        linhas.append(linha)
    return linhas


def png(linhas):
    n = len(linhas)
    cru = b"".join(b"\0" + bytes(v for p in linha for v in p) for linha in linhas)

    def bloco(tipo, dados):
        return struct.pack(">I", len(dados)) + tipo + dados + struct.pack(">I", zlib.crc32(tipo + dados))

    return (b"\x89PNG\r\n\x1a\n" + bloco(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            bloco(b"IDAT", zlib.compress(cru, 9)) + bloco(b"IEND", b""))


def bitmap(linhas):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA bottom-up, then the AND mask."""
    n = len(linhas)
    cabecalho = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    cores = b"".join(bytes((b, g, r, a)) for linha in reversed(linhas) for (r, g, b, a) in linha)
    largura_da_mascara = (n + 31) // 32 * 4
    mascara = b""
    for linha in reversed(linhas):
        bits = bytearray(largura_da_mascara)
        for x, p in enumerate(linha):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mascara += bytes(bits)
    return cabecalho + cores + mascara


def main():
    imagens = []
    for n in TAMANHOS:
        linhas = desenhar(n)
        imagens.append((n, png(linhas) if n >= 256 else bitmap(linhas)))
        if n == 256 and len(sys.argv) > 2:
            with open(sys.argv[2], "wb") as f:
                f.write(png(linhas))
    saida = struct.pack("<HHH", 0, 1, len(imagens))
    deslocamento = 6 + 16 * len(imagens)
    for n, dados in imagens:
        saida += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(dados), deslocamento)
        deslocamento += len(dados)
    saida += b"".join(dados for _, dados in imagens)
    with open(sys.argv[1], "wb") as f:
        f.write(saida)


if __name__ == "__main__":
    main()
