#pragma once
// How credential problems are reported in JSON, one object each (in text, one ProblemLine
// each): {"slots": [...], "severity": "error"|"warning", "code": "...", "message": "..."}.

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "certs/CredentialChecks.h"

// With `files`, the problems of `summary`: "files" names them in place of "slots".
QJsonArray ProblemsJson(const std::vector<CredentialProblem>& problems,
                        const QStringList* files = nullptr);
