/*
 * Query helpers for report values and the one-line texts printers show: whether a summary holds
 * any certificate, the names an item pairs with, how close a certificate is to expiry, which line
 * a failed job is known by, and how a credential problem reads.
 */
#include "line/Reports.h"

// Returns at the first certificate; an empty credential list gives false.
bool SummaryReport::AnyCertificate() const {
    for (const Credential& item : credentials)
        if (item.kind == Credential::Certificate) return true;
    return false;
}

// pairs[i] holds indexes into names; i must be below pairs.size().
QStringList SummaryReport::Partners(size_t i) const {
    QStringList partners;
    for (const size_t other : pairs[i]) partners << names[static_cast<qsizetype>(other)];
    return partners;
}

// With days = 30, an expiry 10 days after now is Expiring with daysLeft 10, and one exactly at now
// is Expired. Integer division truncates toward zero, so 36 hours left gives 1 and 12 hours past
// gives 0.
CheckReport::Standing CheckReport::StandingOf(const QDateTime& expires) const {
    const QDateTime horizon = now.addDays(days);
    Standing standing;
    standing.expiry = expires <= now       ? Expiry::Expired
                      : expires <= horizon ? Expiry::Expiring
                                           : Expiry::Ok;
    standing.daysLeft = now.secsTo(expires) / (24 * 3600);
    return standing;
}

// Checked in order: the closing line, the first failed step's message, the job's told line, then
// the first failed step's told line.
QString FailureReason(const CommandResult& result) {
    if (!result.closing.isEmpty()) return result.closing;
    if (const auto* apply = std::get_if<ApplyReport>(&result.report))
        for (const StepResult& step : apply->results)
            if (step.status == StepStatus::Failed && !step.failure.message.isEmpty())
                return step.failure.message;
    if (!result.told.isEmpty()) return result.told;
    if (const auto* apply = std::get_if<ApplyReport>(&result.report))
        for (const StepResult& step : apply->results)
            if (step.status == StepStatus::Failed && !step.failure.told.isEmpty())
                return step.failure.told;
    return {};
}

// Two slots 0 and 1 give "error: slots 0, 1: code: message"; a single slot uses "slot".
QString ProblemLine(const CredentialProblem& problem) {
    QStringList slots;
    for (const int slot : problem.slots) slots << QString::number(slot);
    return QStringLiteral("%1: %2 %3: %4: %5")
        .arg(problem.severity == CredentialProblem::Error ? QStringLiteral("error")
                                                          : QStringLiteral("warning"),
             problem.slots.size() == 1 ? QStringLiteral("slot") : QStringLiteral("slots"),
             slots.join(QStringLiteral(", ")), problem.code, problem.message);
}
