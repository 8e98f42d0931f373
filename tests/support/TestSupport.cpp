#include "TestSupport.h"

#include "base/DataFolder.h"
#include "sheet/XlsReader.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {
// Test executables do not live beside the program: point the .xls reading at the built helper.
const bool xlsHelperSet = [] {
    XlsReader::setHelperPath(QStringLiteral(VESOTREK_XLS_READER_PATH));
    return true;
}();
} // namespace

TempAppData::TempAppData()
    : m_previous(qgetenv("LocalAppData")), m_hadPrevious(qEnvironmentVariableIsSet("LocalAppData"))
{
    qputenv("LocalAppData", QFile::encodeName(m_dir.path()));
}

TempAppData::~TempAppData()
{
    if (m_hadPrevious)
        qputenv("LocalAppData", m_previous);
    else
        qunsetenv("LocalAppData");
}

QString TempAppData::dataFolder(int mode) const
{
    return dataFolderFor(static_cast<WorkMode>(mode));
}

QString fixturePath(const QString &name)
{
    return QStringLiteral(VESOTREK_TEST_FIXTURES "/") + name;
}

qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QStringList tableRowTexts(const QSqlDatabase &db, const QString &table, const QString &columns)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(columns, table)))
        qWarning("%s", qPrintable(q.lastError().text()));
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}
