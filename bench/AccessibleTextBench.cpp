// What a screen reader asks the text panel on a big text (offscreen, no accessibility bus):
// the text at, before and after an offset, by character, word, sentence and line, near
// the caret after one edit in the middle of 50 MB of Czech prose (UTF-8 bytes; lines of
// 60 to 90 characters, CR LF between them). A reader sends several such queries for each
// arrow key. The same on a 10 MB single line, where the window is the offset's segment
// and its neighbours.
//
// The panel answers from the lines around the offset. For comparison, wholeText runs the
// toolkit's own rules as they were used before: on the whole text, built after the edit.
//
//     dialogy_bench_accessible [--benchmark_repetitions=5]
#include "bench/CzechFiles.h"
#include "gui/TextPanel.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>

#include <memory>

namespace {

constexpr qsizetype MB = 1'000'000;

struct Fixture {
    gui::TextPanel panel;
    QAccessibleTextInterface *text = nullptr;
    int offset = 0;
};

// The paragraph repeated to about bytes of UTF-8: in lines, or as one line.
std::unique_ptr<Fixture> made(qsizetype bytes, bool singleLine)
{
    auto f = std::make_unique<Fixture>();
    QString paragraph = QString::fromStdString(bench::czechParagraph());
    if (singleLine) {
        paragraph.chop(1);
        paragraph.replace(u'\n', u' ');
    } else {
        paragraph.replace(u'\n', QStringLiteral("\r\n"));
    }
    QString text = paragraph.repeated(bytes / qsizetype(bench::czechParagraph().size()));
    f->panel.resize(600, 400);
    f->panel.setText(std::move(text));
    // One edit in the middle, the caret after it, as after typing a letter.
    f->panel.setCursorPosition(f->panel.buffer().size() / 2);
    f->panel.insertText(QStringLiteral("x"));
    f->offset = int(f->panel.cursorPosition());
    f->text = QAccessible::queryAccessibleInterface(&f->panel)->textInterface();
    return f;
}

Fixture &fixture(bool singleLine = false)
{
    static const std::unique_ptr<Fixture> lines = made(50 * MB, false);
    static const std::unique_ptr<Fixture> line = made(10 * MB, true);
    return singleLine ? *line : *lines;
}

using Query = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *, int *) const;

void query(benchmark::State &state, Query query, bool singleLine)
{
    Fixture &f = fixture(singleLine);
    const auto boundary = QAccessible::TextBoundaryType(state.range(0));
    int start = 0, end = 0;
    for (auto _ : state) {
        QString answer = (f.text->*query)(f.offset, boundary, &start, &end);
        benchmark::DoNotOptimize(answer);
    }
    if (start < 0 || end < start)
        state.SkipWithError("no answer");
}

// The toolkit's rules as the panel used them before: its default functions, on the whole
// text (built again after the edit) every time.
class WholeText : public QAccessibleTextInterface {
public:
    explicit WholeText(const gui::TextPanel &panel) : m_panel(panel) {}
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return int(m_panel.cursorPosition()); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        return start == 0 && end == characterCount() ? m_panel.text() : m_panel.buffer().mid(start, end - start);
    }
    int characterCount() const override { return int(m_panel.buffer().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    const gui::TextPanel &m_panel;
};

void wholeText(benchmark::State &state)
{
    Fixture &f = fixture();
    const WholeText whole(f.panel);
    int start = 0, end = 0;
    for (auto _ : state) {
        QString answer = whole.textAtOffset(f.offset, QAccessible::TextBoundaryType(state.range(0)), &start, &end);
        benchmark::DoNotOptimize(answer);
    }
}

void boundaries(benchmark::internal::Benchmark *b)
{
    b->ArgName("boundary");
    for (auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                          QAccessible::LineBoundary})
        b->Arg(boundary);
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK_CAPTURE(query, at, &QAccessibleTextInterface::textAtOffset, false)
    ->Name("textAtOffset/50MB")
    ->Apply(boundaries);
BENCHMARK_CAPTURE(query, before, &QAccessibleTextInterface::textBeforeOffset, false)
    ->Name("textBeforeOffset/50MB")
    ->Apply(boundaries);
BENCHMARK_CAPTURE(query, after, &QAccessibleTextInterface::textAfterOffset, false)
    ->Name("textAfterOffset/50MB")
    ->Apply(boundaries);
BENCHMARK_CAPTURE(query, atInLine, &QAccessibleTextInterface::textAtOffset, true)
    ->Name("textAtOffset/line10MB")
    ->Apply(boundaries);
BENCHMARK(wholeText)
    ->Name("wholeText/textAtOffset/50MB")
    ->ArgName("boundary")
    ->Arg(QAccessible::WordBoundary)
    ->Arg(QAccessible::LineBoundary)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
