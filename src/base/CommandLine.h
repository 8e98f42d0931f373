#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What the command line asks of the program before any window exists. "--help" and "--version"
// answer on the terminal and need no display; every other argument keeps its meaning (the first
// one picks the work mode, anything unknown means -1).
enum class CommandLineRequest { Run, Help, Version };

// arguments[0] is the program.
CommandLineRequest commandLineRequest(const QStringList &arguments);
QString commandLineHelpText(const QString &programName);
QString commandLineVersionText();

// Empty when Qt has a display (or a platform) to open the window on; otherwise the one-line
// reason to print before giving up, so a run without a display ends with a clear message and an
// exit code instead of Qt's abort.
QString missingDisplayReason(const QStringList &arguments, const QProcessEnvironment &environment);

// The exit code of a run that could not open its window.
constexpr int NoDisplayExitCode = 2;
