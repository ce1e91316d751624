// The big text files the panel benchmarks open: Czech prose as UTF-8 with its preamble,
// LF between lines, written in plain C++ so that the X-only benchmark can make them too.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// About one letter in six with a diacritic, lines of 60 to 90 characters, an empty line
// after each paragraph.
inline const std::string &czechParagraph()
{
    static const std::string text =
        "Příliš žluťoučký kůň úpěl ďábelské ódy. Loď čeří kýlem tůň obzvlášť v Grónské úžině.\n"
        "Hleď, toť přízračný kůň v mátožné póze šíleně úpí. Zvlášť zákeřný učeň s ďolíčky\n"
        "běží podél zóny úlů. Konec řádku s čísly 1234567890 a interpunkcí: (ano), [ne].\n"
        "Úplně obyčejný řádek bez zvláštních znaků, jen anglické well-known words here.\n"
        "\n";
    return text;
}

// Writes about `bytes` bytes of the paragraph, repeated, to path: as lines, or with
// every line break made a space (one line). Returns false when it cannot be written.
inline bool writeCzechFile(const std::string &path, long long bytes, bool singleLine)
{
    std::string one = czechParagraph();
    if (singleLine) {
        one.pop_back(); // no empty line between paragraphs
        for (char &c : one)
            c = c == '\n' ? ' ' : c;
    }
    std::string block;
    while (block.size() + one.size() <= 1 << 20)
        block += one;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite("\xEF\xBB\xBF", 1, 3, file) == 3;
    long long written = 3;
    while (ok && written + (long long)block.size() <= bytes) {
        ok = std::fwrite(block.data(), 1, block.size(), file) == block.size();
        written += (long long)block.size();
    }
    while (ok && written + (long long)one.size() <= bytes) {
        ok = std::fwrite(one.data(), 1, one.size(), file) == one.size();
        written += (long long)one.size();
    }
    return std::fclose(file) == 0 && ok;
}

} // namespace bench
