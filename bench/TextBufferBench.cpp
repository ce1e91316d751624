// The text panel's storage (editor::TextBuffer) on a big text:
//
//  - taking over a decoded 100 MB UTF-8 file (Czech words, lines of 3 to 24 words, LF
//    breaks that reading turns into CR LF) and a 10 MB single line, with the line index;
//  - the first edit of such a text (one letter in the middle) and typing after it, each
//    with the look-ups the panel makes then (the caret's line, its start and length);
//  - reading lines at random places, and building the whole text after an edit;
//  - counting CR LF pairs over the 100 MB text a chunk at a time, as a buffer does when
//    it takes a text over, and in one call: the plain loop, and the program's scanner
//    with SSE2 alone and with AVX2 behind its processor check;
//  - what selecting or copying all of it costs now (the copy of the buffer an offer to
//    other programs holds) and later, when a program asks for the text (the text with LF
//    between lines), also on ten million empty lines.
//
// Before the benchmarks, the peak memory that decoding the 100 MB file and handing it to
// a buffer adds to the process is measured from /proc/self/status and printed.
#include "editor/TextBuffer.h"
#include "textfile/LineBreakScan.h"
#include "textfile/LineBreaks.h"
#include "textfile/TextFile.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <malloc.h>


namespace {

using editor::TextBuffer;

constexpr qsizetype MB = 1'000'000;

// Czech words in lines of varying length, as UTF-8 with LF breaks, of about size bytes.
QByteArray czechFile(qsizetype size, bool breaks)
{
    static const char *const words[] = {
        "příliš", "žluťoučký", "kůň", "úpěl", "ďábelské", "ódy", "loď", "čeří", "kýlem", "tůň",
        "obzvlášť", "v", "Grónské", "úžině", "a", "na", "se", "že", "je", "to", "hleď", "toť",
        "přízračný", "mátožné", "póze", "šíleně", "úpí", "zákeřný", "učeň", "ďolíčky", "běží",
        "podél", "zóny", "úlů", "1234", "(ano),", "[ne];", "well-known", "words", "here.",
    };
    QByteArray bytes;
    bytes.reserve(size + 256);
    quint32 random = 12345;
    auto next = [&random] {
        random = random * 1664525u + 1013904223u;
        return random >> 8;
    };
    while (bytes.size() < size) {
        const quint32 count = 3 + next() % 22;
        for (quint32 i = 0; i < count; ++i) {
            bytes += words[next() % std::size(words)];
            bytes += i + 1 < count ? ' ' : (breaks ? '\n' : ' ');
        }
    }
    return bytes;
}

const QString &bigText()
{
    static const QString text = *textfile::decode(czechFile(100 * MB, true), textfile::Encoding::Utf8);
    return text;
}

const QString &longLine()
{
    static const QString text = QString::fromUtf8(czechFile(10 * MB, false)).left(10 * MB);
    return text;
}

const QString &textOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? bigText() : longLine();
}

// Heap bytes in use, mapped blocks included.
qsizetype heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qsizetype(info.uordblks + info.hblkhd);
}

void setText(benchmark::State &state)
{
    const QString &text = textOf(state);
    const qsizetype heapBefore = heapInUse();
    auto kept = std::make_unique<TextBuffer>(text);
    const qsizetype indexBytes = heapInUse() - heapBefore;
    state.counters["units"] = double(text.size());
    state.counters["lines"] = double(kept->lineCount());
    state.counters["pieces"] = double(kept->pieceCount());
    state.counters["indexBytes"] = double(indexBytes);
    kept.reset();
    for (auto _ : state) {
        TextBuffer buffer(text);
        benchmark::DoNotOptimize(buffer.lineCount());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(char16_t)));
}

// One letter typed at position, and what the panel then asks: the caret's line, its start
// and its length.
void typeAt(TextBuffer &buffer, qsizetype position)
{
    buffer.insert(position, u"x");
    const qsizetype line = buffer.lineOf(position + 1);
    benchmark::DoNotOptimize(buffer.lineStart(line));
    benchmark::DoNotOptimize(buffer.lineLength(line));
}

// Each iteration's own time, kept so that its median and 99th percentile can be given:
// on a shared machine the mean of short operations is mostly other processes' time.
class Laps {
public:
    void start() { m_start = std::chrono::steady_clock::now(); }
    void stop()
    {
        m_laps.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - m_start).count());
    }
    void report(benchmark::State &state)
    {
        std::sort(m_laps.begin(), m_laps.end());
        if (m_laps.empty())
            return;
        state.counters["median_us"] = m_laps[m_laps.size() / 2];
        state.counters["p99_us"] = m_laps[m_laps.size() * 99 / 100];
    }

private:
    std::chrono::steady_clock::time_point m_start;
    std::vector<double> m_laps;
};

// The first edit of a text just taken over: the chunk it lands in is copied.
void firstEdit(benchmark::State &state)
{
    const QString &text = textOf(state);
    Laps laps;
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = std::make_unique<TextBuffer>(text);
        state.ResumeTiming();
        laps.start();
        typeAt(*buffer, text.size() / 2);
        laps.stop();
        state.PauseTiming();
        buffer.reset();
        state.ResumeTiming();
    }
    laps.report(state);
}

// Typing on after the first edit: each letter copies the chunk it lands in (an edit never
// changes a chunk where it stands, see TextBuffer::replace), which is split when it
// doubled.
void typing(benchmark::State &state, bool atEnd)
{
    const QString &text = textOf(state);
    TextBuffer buffer(text);
    qsizetype position = atEnd ? text.size() : text.size() / 2;
    Laps laps;
    for (auto _ : state) {
        laps.start();
        typeAt(buffer, position);
        laps.stop();
        ++position;
    }
    laps.report(state);
}

// A screenful of lines read at a random place of the edited text.
void readScreen(benchmark::State &state)
{
    TextBuffer buffer(bigText());
    buffer.insert(buffer.size() / 2, u"x");
    quint32 random = 1;
    for (auto _ : state) {
        random = random * 1664525u + 1013904223u;
        const qsizetype first = qsizetype(random % quint32(buffer.lineCount() - 50));
        for (qsizetype line = first; line < first + 50; ++line)
            benchmark::DoNotOptimize(buffer.lineText(line));
    }
}

// The whole text after an edit, as saving it takes it.
void wholeText(benchmark::State &state)
{
    TextBuffer buffer(bigText());
    buffer.insert(buffer.size() / 2, u"x");
    for (auto _ : state)
        benchmark::DoNotOptimize(buffer.text());
    state.SetBytesProcessed(state.iterations() * buffer.size() * qsizetype(sizeof(char16_t)));
}

// What an offer of the whole text to other programs holds: a copy of the buffer.
void offer(benchmark::State &state)
{
    TextBuffer buffer(bigText());
    buffer.insert(buffer.size() / 2, u"x");
    for (auto _ : state) {
        TextBuffer copy = buffer;
        benchmark::DoNotOptimize(copy.size());
    }
}

// The text an offer of it all makes when a program asks: whole, with LF between lines.
void offeredText(benchmark::State &state)
{
    static const QString emptyLines = QStringLiteral("\r\n").repeated(10'000'000);
    TextBuffer buffer(state.range(0) == 0 ? bigText() : emptyLines);
    buffer.insert(buffer.size() / 2, u"x");
    for (auto _ : state)
        benchmark::DoNotOptimize(textfile::withLfBreaks(buffer.mid(0, buffer.size())));
    state.SetBytesProcessed(state.iterations() * buffer.size() * qsizetype(sizeof(char16_t)));
}

// A value in kB from /proc/self/status.
long statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Decodes the 100 MB file and hands the text to a buffer; prints the peak memory that
// added above what the process held before, against the text's size as UTF-16.
bool printPeakOfOpen()
{
    const QByteArray file = czechFile(100 * MB, true);
    const long before = statusKb("VmRSS");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (before < 0 || !clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return false;
    clear.close();
    auto text = textfile::decode(file, textfile::Encoding::Utf8);
    if (!text)
        return false;
    const qsizetype utf16 = text->size() * qsizetype(sizeof(char16_t));
    const TextBuffer buffer(std::move(*text));
    benchmark::DoNotOptimize(buffer.lineCount());
    const long added = statusKb("VmHWM") - before;
    std::printf("open 100 MB UTF-8: peak memory added %.1f MB, UTF-16 size %.1f MB, ratio %.3f\n",
                added / 1024.0, utf16 / 1048576.0, added * 1024.0 / double(utf16));
    return true;
}

} // namespace

// ---- Counting CR LF pairs ------------------------------------------------------------

qsizetype crLfPlain(const char16_t *p, qsizetype n)
{
    qsizetype count = 0;
    for (qsizetype i = 1; i < n; ++i)
        count += p[i] == u'\n' && p[i - 1] == u'\r';
    return count;
}

template <qsizetype (*Count)(const char16_t *, qsizetype), bool Avx2 = true>
void countCrLf(benchmark::State &state)
{
    textfile::detail::allowAvx2(Avx2);
    const QString &text = bigText();
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        qsizetype pairs = 0;
        for (qsizetype at = 0; at < text.size(); at += chunk)
            pairs += Count(p + at, std::min(chunk, text.size() - at));
        benchmark::DoNotOptimize(pairs);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    textfile::detail::allowAvx2(true);
}

BENCHMARK(countCrLf<crLfPlain>)->Name("crLf/plain")->Arg(textfile::ChunkUnits)->Unit(benchmark::kMillisecond);
BENCHMARK(countCrLf<textfile::countCrLf, false>)->Name("crLf/scanner-sse2")->Arg(textfile::ChunkUnits)->Arg(1 << 30)->Unit(benchmark::kMillisecond);
BENCHMARK(countCrLf<textfile::countCrLf, true>)->Name("crLf/scanner-avx2")->Arg(textfile::ChunkUnits)->Arg(1 << 30)->Unit(benchmark::kMillisecond);

BENCHMARK(setText)->Name("setText/100MB")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(setText)->Name("setText/line10MB")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(firstEdit)->Name("firstEdit/100MB")->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(firstEdit)->Name("firstEdit/line10MB")->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK_CAPTURE(typing, middle, false)->Name("typing/middle/100MB")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(typing, middle, false)->Name("typing/middle/line10MB")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(typing, end, true)->Name("typing/end/line10MB")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(readScreen)->Name("read50Lines/100MB")->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeText)->Name("textAfterEdit/100MB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(offer)->Name("offerAll/100MB")->Unit(benchmark::kMicrosecond);
BENCHMARK(offeredText)->Name("offeredText/100MB")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(offeredText)->Name("offeredText/emptyLines10M")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (!printPeakOfOpen()) {
        std::fprintf(stderr, "cannot measure the open's peak memory\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
