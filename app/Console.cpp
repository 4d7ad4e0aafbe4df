/*
 * Puts a run's lines, dialogs and progress on the terminal as UTF-8 with plain line feeds.
 * ConsoleDialogs and ConsoleView both write through one ConsoleOutput, which picks the stream. The
 * dialogs also remember their messages and any refusal for the caller to read afterwards.
 */
#include "app/Console.h"

namespace velkar {

QString forTerminal(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

void ConsoleOutput::write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = forTerminal(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Flushing each line shows it at once and keeps the two streams in step.
    std::fflush(stream);
}

void ConsoleOutput::json(const QByteArray& object) const {
    std::fwrite(object.constData(), 1, static_cast<size_t>(object.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ConsoleDialogs::message(const QString& text, Icon icon) {
    messages_.append(forTerminal(text));
    if (icon == Icon::Error)
        out_.problem(text);
    else
        out_.line(text);
}

bool ConsoleDialogs::askYesNo(const QString& text) {
    refused_ = true;
    out_.problem(text);
    out_.problem(QStringLiteral("Spørsmålet må besvares av en person ved pennen, og "
                                "kommandolinjen svarer «Nei». Bruk vinduet for dette."));
    return false;
}

QString ConsoleDialogs::inputBox(const QString& prompt, const QString&, const QString&) {
    refused_ = true;
    out_.problem(prompt);
    out_.problem(QStringLiteral("Kommandolinjen oppgir ikke noe svar. Bruk vinduet for dette."));
    return {};
}

void ConsoleView::stageChanged(FetchStage stage) {
    const QString text = fetchStageText(stage);
    if (!text.isEmpty() && text != lastStatus_)
        out_.line(text);
    // An empty status is remembered too, so the same text prints again after it.
    lastStatus_ = text;
    if (stage == FetchStage::Waiting)
        progressStep_ = 0; // the bar starts at 0
}

void ConsoleView::progressChanged(int percent) {
    // Prints once per tenth: 10 prints, 14 is still step 1 and stays silent, 20 prints. Zero is
    // never printed.
    const int step = percent / 10;
    if (percent > 0 && step != progressStep_)
        out_.line(QStringLiteral("  %1 %").arg(percent));
    progressStep_ = step;
}

void ConsoleView::loaderStatusChanged(const QString& text, LoaderStatusFrom) {
    if (!text.isEmpty())
        out_.line(text);
}

} // namespace velkar
