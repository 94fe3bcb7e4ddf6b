/*
 * Turns the engine's dialogs into terminal text: every message becomes a "quillbank-cli: " line on
 * the error stream, and each question is answered by --yes, declined with a reason when there is
 * no terminal, or asked and read from standard input. ShowMessageBox sends OK/Cancel boxes through
 * Confirm and every other box through Tell. The subject set by SetSubject goes before each
 * question. The file choosers always return false.
 */
#include "CliDialogs.h"

#include <cstdio>

#include "StopSignals.h"

void PrintError(QTextStream& err, const QString& line) {
    err << "quillbank-cli: " << line << "\n";
    err.flush();
}

CliDialogs::CliDialogs(QTextStream& err, bool assumeYes, bool interactive)
    : m_err(err), m_assumeYes(assumeYes), m_interactive(interactive) {}

bool CliDialogs::Confirm(const QString& question) {
    // --yes is tested first, so it answers without reading standard input even when a terminal is
    // there.
    if (m_assumeYes) return true;
    if (!m_interactive) {
        // The question is still printed, so the log shows what was declined.
        m_err << m_subject << question << "\n";
        PrintError(m_err, DeclinedReason());
        return false;
    }
    m_err << m_subject << question << " [y/N] ";
    m_err.flush();
    // A signal while the question waits is a no, and the command then stops.
    // 0: standard input.
    if (!AwaitInputUnlessStopped(0)) {
        m_err << "\n";
        m_err.flush();
        return false;
    }
    QTextStream in(stdin);
    // Only "y" or "yes", in any case and with blanks trimmed, count as yes; an empty line or end
    // of input is a no.
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

void CliDialogs::Tell(const QString& text) {
    PrintError(m_err, text);
}

void CliDialogs::TellAboutFile(const QString& file, const QString& what) {
    PrintError(m_err, file + QStringLiteral(": ") + what);
}

QString CliDialogs::DeclinedReason() const {
    return m_interactive ? QStringLiteral("not confirmed")
                         : QStringLiteral("not confirmed; pass --yes to confirm");
}

int CliDialogs::ShowMessageBox(const QString& text, const QString&, unsigned type) {
    // The low four bits of `type` pick the button set, and only OkCancel asks; any other box is
    // told and answered IdOk.
    if ((type & 0x0F) == MsgBox::OkCancel) return Confirm(text) ? MsgBox::IdOk : MsgBox::IdCancel;
    Tell(text);
    return MsgBox::IdOk;
}

// The commands never ask for a file: the command line names it.
bool CliDialogs::ChooseOpenFile(const QString&, const QString&, QString&) { return false; }
bool CliDialogs::ChooseSaveFile(const QString&, const QString&, QString&) { return false; }

void CliDialogs::OpenDocument(const QString& path) {
    m_err << path << "\n";
}
