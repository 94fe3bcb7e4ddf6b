/*
 * Turns each credential problem into one JSON object. Its places are listed as slot numbers, or,
 * when a file list is given, as the file names found at those numbers. Severity, code and message
 * are added alongside.
 */
#include "ProblemReport.h"

#include <QJsonObject>

namespace {
QString SeverityText(const CredentialProblem& problem) {
    // Any severity other than Error is reported as "warning".
    return problem.severity == CredentialProblem::Error ? QStringLiteral("error")
                                                        : QStringLiteral("warning");
}
}  // namespace

QJsonArray ProblemsJson(const std::vector<CredentialProblem>& problems, const QStringList* files) {
    QJsonArray list;
    for (const CredentialProblem& problem : problems) {
        QJsonArray where;
        for (const int at : problem.slots) {
            // QStringList::value gives an empty string for an index outside the list, so a slot
            // past the end shows as "".
            if (files != nullptr)
                where.append(files->value(at));
            else
                where.append(at);
        }
        list.append(QJsonObject{
            {files != nullptr ? QStringLiteral("files") : QStringLiteral("slots"), where},
            {QStringLiteral("severity"), SeverityText(problem)},
            {QStringLiteral("code"), problem.code},
            {QStringLiteral("message"), problem.message},
        });
    }
    return list;
}
