/*
 * Builds the three descriptions that CataloguePage runs on, one each for goods, operators and
 * packing tasks. Each sets the control names and texts, the grid titles and the editor fields, and
 * binds the description's callbacks to the core unit's functions. Row values cross those callbacks
 * as text lists in field order. The helpers below turn such a list into the unit's row struct and
 * read a grid cell as text.
 */
#include "catalogue/ui/CataloguePages.h"

#include "catalogue/CatalogueNotifier.h"
#include "catalogue/Operators.h"
#include "catalogue/Tasks.h"

#include <QAbstractItemModel>

namespace {

using Description = CataloguePageDescription;

// Reads the display text, so a masked column would give its mask rather than the stored value.
QString textAt(const QAbstractItemModel *model, int row, int column)
{
    return model->index(row, column).data().toString();
}

// The box of a catalogue that holds as many rows as it may.
auto fullWhen(bool (*reached)(const QSqlDatabase &), QString (*caption)(), QString (*text)())
{
    // The function pointers are captured by value, so the lambda outlives this call. It returns
    // nullopt while the limit is not reached, which the page reads as "not full".
    return [=](const QSqlDatabase &db) -> std::optional<std::pair<QString, QString>> {
        if (!reached(db))
            return std::nullopt;
        return std::pair{caption(), text()};
    };
}

GoodsRow goodsRow(qint64 id, const QStringList &t)
{
    // The texts go in field order: code, name, min, max, tare. QList::value gives an empty string
    // for a missing index, so a short list yields empty members instead of failing.
    return {id, t.value(0), t.value(1), t.value(2), t.value(3), t.value(4)};
}

OperatorRow operatorRow(qint64 id, const QStringList &t)
{
    // Field order: code, name, PIN.
    return {id, t.value(0), t.value(1), t.value(2)};
}

TaskRow taskRow(qint64 id, const QStringList &t)
{
    // Field order: number, quantity, goods code, goods name, min, max, tare.
    return {id, t.value(0), t.value(1), t.value(2), t.value(3), t.value(4), t.value(5), t.value(6)};
}

} // namespace

CataloguePageDescription goodsPageDescription()
{
    Description d;
    d.pageName = QStringLiteral("GoodsSheet");
    // Points into the shared shownOrders() object, so the page and the upload see the same goods
    // order.
    d.shownOrder = &Catalogue::shownOrders().goods;
    d.menuPanelName = QStringLiteral("GoodsMenuPanel");
    d.deleteButton = {QStringLiteral("DeleteGoodsButton"), QStringLiteral("Удалить выбранный товар")};
    d.addButton = {QStringLiteral("AddGoodsButton"), QStringLiteral("Добавить товар")};
    d.saveListButton = {QStringLiteral("SaveGoodsListButton"), QStringLiteral("Сохранить товары в файл Excel")};
    d.loadListButton = {QStringLiteral("LoadGoodsListButton"), QStringLiteral("Загрузить товары из файла Excel")};
    // Only the goods page sets a search panel; the other two leave the optional empty.
    d.search = Description::Search{QStringLiteral("GoodsFindPanel"), QStringLiteral("SearchGoodsEdit"),
                                   QStringLiteral("Найти товар по наименованию"), KeyRules::goodsSearch};
    d.gridName = QStringLiteral("GoodsGrid");
    d.gridAccessibleName = QStringLiteral("Справочник товаров");
    // Five titles go to model columns 1 to 5, because column 0 holds the hidden id.
    d.titles = {QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Мин. вес, г"),
                QStringLiteral("Макс. вес, г"), QStringLiteral("Вес тары, г")};
    d.sortable = true;
    d.editorName = QStringLiteral("GoodsEditPanel");
    d.editorHeaderName = QStringLiteral("GoodsEditHeaderPanel");
    // Fields are {name, label, rule, maxLength, putBack}. The weight fields keep the edit's own
    // length (0) and show the checked form of their text after a save attempt.
    d.fields = {{QStringLiteral("GoodsCodeEdit"), QStringLiteral("Код товара"), KeyRules::goodsCode},
                {QStringLiteral("GoodsNameEdit"), QStringLiteral("Наименование товара"), KeyRules::goodsName},
                {QStringLiteral("GoodsMinWeightEdit"), QStringLiteral("Минимальный вес, г"), KeyRules::weight, 0, true},
                {QStringLiteral("GoodsMaxWeightEdit"), QStringLiteral("Максимальный вес, г"), KeyRules::weight, 0, true},
                {QStringLiteral("GoodsTareEdit"), QStringLiteral("Вес тары, г"), KeyRules::weight, 0, true}};
    d.saveButton = {QStringLiteral("SaveGoodsButton"), QStringLiteral("Сохранить товар")};
    d.cancelButton = {QStringLiteral("CancelGoodsButton"), QStringLiteral("Выйти без сохранения")};
    d.addHeader = QStringLiteral("Добавить товар");
    d.editHeader = QStringLiteral("Изменить товар");
    d.spreadsheet = CatalogueSpreadsheet::Catalogue::Goods;
    d.count = &Goods::count;
    // Empty when Goods::limitReached is false.
    d.full = fullWhen(&Goods::limitReached, &Goods::limitCaption, &Goods::limitText);
    d.viewQuery = &Goods::viewQuery;
    // Returns the same five texts in the same order as the fields, so the editor can fill its
    // edits by index. Returns nullopt when Goods::read finds no row.
    d.read = [](const QSqlDatabase &db, qint64 id) -> std::optional<QStringList> {
        const std::optional<GoodsRow> g = Goods::read(db, id);
        if (!g)
            return std::nullopt;
        return QStringList{g->code, g->name, g->minGr, g->maxGr, g->tareGr};
    };
    // Returns the problems together with the validated goods' texts. These are the texts the
    // putBack weight fields show.
    d.check = [](const QSqlDatabase &db, const QStringList &texts, qint64 id) {
        const Goods::Validation v = Goods::validate(db, goodsRow(id, texts), id);
        return Description::Checked{v.lines, {v.goods.code, v.goods.name, v.goods.minGr, v.goods.maxGr, v.goods.tareGr}};
    };
    // An id of 0 marks a new row, matching m_editedId's default on the page.
    d.store = [](const QSqlDatabase &db, qint64 id, const QStringList &texts) {
        if (id == 0)
            Goods::insert(db, goodsRow(id, texts));
        else
            Goods::update(db, goodsRow(id, texts));
    };
    d.remove = &Goods::remove;
    // Columns 1 and 2 are the code and the name; column 0 is the id.
    d.deleteOneQuestion = [](const QAbstractItemModel *model, int row) {
        return Goods::deleteOneQuestion(textAt(model, row, 1), textAt(model, row, 2));
    };
    d.deleteSeveralQuestion = &Goods::deleteSeveralQuestion;
    // Goods uses one caption for both the one-row and the several-row questions.
    d.deleteOneCaption = d.deleteSeveralCaption = Goods::deleteCaption();
    d.changed = &CatalogueNotifier::goodsChanged;
    // Goods announces its change at startup; the other two descriptions leave this false.
    d.announceAtStartup = true;
    return d;
}

CataloguePageDescription operatorsPageDescription()
{
    Description d;
    d.pageName = QStringLiteral("OperatorsSheet");
    // Shares the operators order with the upload, as the goods page does.
    d.shownOrder = &Catalogue::shownOrders().operators;
    d.menuPanelName = QStringLiteral("OperatorsMenuPanel");
    d.deleteButton = {QStringLiteral("DeleteOperatorsButton"), QStringLiteral("Удалить выбранного оператора")};
    d.addButton = {QStringLiteral("AddOperatorButton"), QStringLiteral("Добавить оператора")};
    d.saveListButton = {QStringLiteral("SaveOperatorsListButton"), QStringLiteral("Сохранить операторов в файл Excel")};
    d.loadListButton = {QStringLiteral("LoadOperatorsListButton"), QStringLiteral("Загрузить операторов из файла Excel")};
    d.gridName = QStringLiteral("OperatorsGrid");
    d.gridAccessibleName = QStringLiteral("Справочник операторов");
    // The PIN title sits at index 2, which is model column 3 once the hidden id column is counted.
    d.titles = {QStringLiteral("Код"), QStringLiteral("ФИО оператора"), QStringLiteral("PIN-код")};
    d.sortable = true;
    // A PIN is a credential: the grid never shows it, nor how long it is.
    d.maskedColumn = 3;
    // CatalogueModel applies this mask only to the display and accessible roles of column 3. Other
    // roles and idAt still see the stored PIN.
    d.mask = &Operators::maskedPin;
    d.editorName = QStringLiteral("OperatorEditPanel");
    d.editorHeaderName = QStringLiteral("OperatorEditHeaderPanel");
    // A code of leading zeros would pass the number rule for ever; the catalogue keeps codes of
    // up to 16 characters.
    d.fields = {{QStringLiteral("OperatorCodeEdit"), QStringLiteral("Код оператора"), KeyRules::operatorCode, 16},
                {QStringLiteral("OperatorNameEdit"), QStringLiteral("ФИО оператора"), KeyRules::operatorName},
                {QStringLiteral("OperatorPinEdit"), QStringLiteral("PIN-код оператора"), KeyRules::operatorPin}};
    // An empty hint makes EditorPanel::addButton set no tooltip.
    d.saveButton = {QStringLiteral("SaveOperatorButton"), QString()};
    d.cancelButton = {QStringLiteral("CancelOperatorButton"), QStringLiteral("Выйти без сохранения")};
    d.addHeader = QStringLiteral("Добавить оператора");
    d.editHeader = QStringLiteral("Изменить оператора");
    d.spreadsheet = CatalogueSpreadsheet::Catalogue::Operators;
    d.count = &Operators::count;
    d.full = fullWhen(&Operators::limitReached, &Operators::limitCaption, &Operators::limitText);
    // Only the sort order is passed on; operators have no search panel, so the view's search text
    // is ignored.
    d.viewQuery = [](const QSqlDatabase &db, const GoodsView &view) { return Operators::viewQuery(db, view.sort); };
    // The editor shows the real PIN, read from the table; the grid only holds the mask's source.
    d.read = [](const QSqlDatabase &db, qint64 id) -> std::optional<QStringList> {
        const std::optional<OperatorRow> op = Operators::read(db, id);
        if (!op)
            return std::nullopt;
        return QStringList{op->code, op->name, op->pin};
    };
    d.check = [](const QSqlDatabase &db, const QStringList &texts, qint64 id) {
        // The texts come back unchanged, which is consistent with no operator field having putBack
        // set.
        return Description::Checked{Operators::validate(db, operatorRow(id, texts), id).lines, texts};
    };
    d.store = [](const QSqlDatabase &db, qint64 id, const QStringList &texts) {
        if (id == 0)
            Operators::insert(db, operatorRow(id, texts));
        else
            Operators::update(db, operatorRow(id, texts));
    };
    d.remove = &Operators::remove;
    d.deleteOneQuestion = [](const QAbstractItemModel *model, int row) {
        // The code goes as its raw QVariant, while the name goes as display text.
        return Operators::deleteOneQuestion(model->index(row, 1).data(), textAt(model, row, 2));
    };
    d.deleteSeveralQuestion = &Operators::deleteSeveralQuestion;
    d.deleteOneCaption = Operators::deleteOneCaption();
    // Unlike goods and tasks, operators use separate captions for one row and for several rows.
    d.deleteSeveralCaption = Operators::deleteSeveralCaption();
    // No changed callback is set and announceAtStartup stays false.
    return d;
}

CataloguePageDescription tasksPageDescription()
{
    Description d;
    // shownOrder stays null and sortable stays false, so no order is kept for the upload and the
    // titles do not sort.
    d.pageName = QStringLiteral("TaskSheet");
    d.menuPanelName = QStringLiteral("TaskMenuPanel");
    d.deleteButton = {QStringLiteral("TaskDeleteButton"), QStringLiteral("Удалить выбранное задание")};
    d.addButton = {QStringLiteral("TaskAddButton"), QStringLiteral("Добавить задание")};
    d.saveListButton = {QStringLiteral("SaveTaskListButton"), QStringLiteral("Сохранить список заданий в файл Excel")};
    d.loadListButton = {QStringLiteral("LoadTaskListButton"), QStringLiteral("Загрузить список заданий из файла Excel")};
    d.gridName = QStringLiteral("TaskGrid");
    d.gridAccessibleName = QStringLiteral("Список заданий");
    // Seven titles go to model columns 1 to 7.
    d.titles = {QStringLiteral("Номер задания"), QStringLiteral("Кол-во упаковок"),
                QStringLiteral("Код товара"),    QStringLiteral("Наименование товара"),
                QStringLiteral("Мин. вес, г"),   QStringLiteral("Макс. вес, г"),
                QStringLiteral("Вес тары, г")};
    // The goods name column is widened instead of the default 2.
    d.stretchColumn = 4;
    d.editorName = QStringLiteral("TaskEditPanel");
    d.editorHeaderName = QStringLiteral("TaskEditHeaderPanel");
    // Quantity and the three weights show their checked form after a save attempt. Number, code
    // and name keep what was typed.
    d.fields = {{QStringLiteral("TaskNumberEdit"), QStringLiteral("Номер задания"), KeyRules::taskNumber},
                {QStringLiteral("TaskQuantityEdit"), QStringLiteral("Количество упаковок"), KeyRules::quantity, 0, true},
                {QStringLiteral("TaskGoodsCodeEdit"), QStringLiteral("Код товара"), KeyRules::taskGoodsCode},
                {QStringLiteral("TaskGoodsNameEdit"), QStringLiteral("Наименование товара"), KeyRules::taskGoodsName},
                {QStringLiteral("TaskMinWeightEdit"), QStringLiteral("Минимальный вес, г"), KeyRules::weight, 0, true},
                {QStringLiteral("TaskMaxWeightEdit"), QStringLiteral("Максимальный вес, г"), KeyRules::weight, 0, true},
                {QStringLiteral("TaskTareWeightEdit"), QStringLiteral("Вес тары, г"), KeyRules::weight, 0, true}};
    // An empty hint means no tooltip for this button.
    d.saveButton = {QStringLiteral("TaskSaveButton"), QString()};
    d.cancelButton = {QStringLiteral("TaskCancelButton"), QStringLiteral("Выйти без сохранения")};
    d.addHeader = QStringLiteral("Создать задание ");
    d.editHeader = QStringLiteral("Изменить задание");
    d.spreadsheet = CatalogueSpreadsheet::Catalogue::Tasks;
    d.count = &Tasks::count;
    // The view is ignored; tasks are always listed in the order Tasks::viewQuery gives.
    d.viewQuery = [](const QSqlDatabase &db, const GoodsView &) { return Tasks::viewQuery(db); };
    d.read = [](const QSqlDatabase &db, qint64 id) -> std::optional<QStringList> {
        const std::optional<TaskRow> t = Tasks::read(db, id);
        if (!t)
            return std::nullopt;
        // The seven texts come in the same order as the fields.
        return QStringList{t->number, t->quantity, t->packCode, t->packName, t->minGr, t->maxGr, t->tareGr};
    };
    d.check = [](const QSqlDatabase &db, const QStringList &texts, qint64 id) {
        const Tasks::Validation v = Tasks::validate(db, taskRow(id, texts), id);
        const TaskRow &t = v.task;
        // Returns the validated task's texts, which the putBack fields show.
        return Description::Checked{v.lines, {t.number, t.quantity, t.packCode, t.packName, t.minGr, t.maxGr, t.tareGr}};
    };
    d.store = [](const QSqlDatabase &db, qint64 id, const QStringList &texts) {
        if (id == 0)
            Tasks::insert(db, taskRow(id, texts));
        else
            Tasks::update(db, taskRow(id, texts));
    };
    d.remove = &Tasks::remove;
    d.deleteOneQuestion = [](const QAbstractItemModel *model, int row) {
        // Passes the number (column 1), the quantity as its raw value (column 2) and the goods
        // name (column 4).
        return Tasks::deleteOneQuestion(textAt(model, row, 1), model->index(row, 2).data(), textAt(model, row, 4));
    };
    d.deleteSeveralQuestion = &Tasks::deleteSeveralQuestion;
    d.deleteOneCaption = d.deleteSeveralCaption = Tasks::deleteCaption();
    // Tells other pages that tasks changed; no announcement is made at startup.
    d.changed = &CatalogueNotifier::tasksChanged;
    return d;
}
