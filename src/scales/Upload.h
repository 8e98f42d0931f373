#pragma once

#include "base/WorkMode.h"
#include "scales/PayloadFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

// Sending the catalogue of the work mode to the scales ticked for upload: goods (mode 1), one
// task per scale (mode 4) or the operators (mode 6). Each ticked scale is probed first; a scale
// that does not answer, or answers with another code than the one registered, is marked offline
// and gets nothing. Its old catalogue is then cleared with a DELETE and the new one posted as a
// multipart form. The result of each scale goes to its isOnline and lastDate columns, every
// request to "Log.txt". Nothing here touches a widget: the page supplies an UploadView.

inline constexpr int kUploadConnectTimeoutMs = 2000;
inline constexpr int kUploadReadTimeoutMs = 30000;
inline constexpr int kUploadAttempts = 3;

// The requests the upload makes. One client serves all scales of one upload. A request succeeds
// when the scale answers with a 2xx status; after each request statusCode() and statusText() tell
// what the scale answered (0 and an empty or error text when nothing came back).
class UploadHttpClient
{
public:
    virtual ~UploadHttpClient() = default;
    virtual bool deleteRequest(const QString &url) = 0;
    // A multipart/form-data POST with one part: the field name, the file's bare name and
    // content type "application/json", the file's bytes.
    virtual bool postFile(const QString &url, const QString &field, const QString &filePath, QByteArray *answerBody) = 0;
    virtual int statusCode() const = 0;
    virtual QString statusText() const = 0;
};

// What the page shows while an upload runs.
class UploadView
{
public:
    virtual ~UploadView() = default;
    // The register is empty: error box "Ошибка выгрузки в весы", and the scales page is shown.
    virtual void showNoScales() = 0;
    // No scale is ticked: error box "Ошибка".
    virtual void showNoneTicked() = 0;
    // The upload starts: "Загрузка данных в весы..." shown, "Загрузить в весы" disabled.
    virtual void uploadStarted() {}
    // The upload has ended (also when it stopped with an error): the controls come back.
    virtual void uploadFinished() {}
    // Lets the window repaint and handle input between requests.
    virtual void keepAlive() {}
};

inline const QString kNoScalesCaption = QStringLiteral("Ошибка выгрузки в весы");
inline const QString kNoScalesText =
    QStringLiteral("Список весов пуст. Добавьте весы в список для загрузки и выгрузки данных.");
inline const QString kNoneTickedCaption = QStringLiteral("Ошибка");
inline const QString kNoneTickedText = QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку.");
inline const QString kUploadingText = QStringLiteral("Загрузка данных в весы...");

struct ProbeAnswer {
    bool ok = false;
    QString code;
};

// Everything one upload works with. The page passes the program's own HTTP client (with the
// upload's time-outs) and ProbeScales; tests may pass others.
struct UploadContext {
    QSqlDatabase db;
    QString dataFolder; // ends with the separator
    WorkMode mode = WorkMode::UploadGoods;
    CatalogueSort goodsOrder = CatalogueSort::Stored;              // as the goods grid shows them
    CatalogueSort operatorsOrder = CatalogueSort::Stored;          // as the operators grid shows them
    std::function<std::unique_ptr<UploadHttpClient>()> makeClient; // one client per upload
    std::function<ProbeAnswer(const QString &connection)> probe;
    QString decimalSeparator; // empty: the user's (onegoods.json weights)
};

// "Загрузить в весы": checks that scales exist and some are ticked, writes the payload of the
// work mode and sends it. A payload file that cannot be written throws VesotrekError after the
// view was told that the upload finished.
void SaveToScales(const UploadContext &context, UploadView &view);

// Sends to every ticked scale. fileArgument is the data folder + the catalogue file of the work
// mode ("packTable.json", "taskTable.json" or "operatorTable.json"); whatToSend is the post path
// ("set_packTable", "set_taskTable" or "set_operatorTable").
void SendFileToScales(const UploadContext &context, UploadView &view, const QString &fileArgument,
                      const QString &whatToSend);

// Selector entries ("<Все>", "[code] name", "name"; "[number, quantity уп.] packName") read back.
struct GoodsSelection {
    QString code;
    QString name;
};
GoodsSelection ParseGoodsSelection(const QString &activeGoods);
QString ParseTaskSelection(const QString &activeGoods);

// The date and time text of lastDate: the user's short date, a blank, the long time without a
// time zone (UserTime::dateTimeText).
QString UploadDateText(const QDateTime &when);
