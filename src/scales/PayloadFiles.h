#pragma once

#include "catalogue/CatalogueCommon.h"

#include <QSqlDatabase>
#include <QString>

// The JSON files that carry a catalogue to the scales, written into the data folder byte for byte
// as the scales expect them: UTF-8 without a byte-order mark, CR LF after every line, two spaces
// before the array key and its closing bracket, four before each object's braces, six before each
// key. Numbers are written in plain decimal from the stored texts (0 when a text is not a whole
// number); strings go through JsonEscape.
//
// A file that cannot be written throws VesotrekError; the upload that asked for it stops.

// Rows go in the order in which the catalogue page presents them (CatalogueSort: the stored
// order, or ascending by code or by name after a click on that column's title).

// Goods per packTable file; only the last file may hold fewer.
inline constexpr int kGoodsPerPackTableFile = 50;

// Deletes every file of the folder whose name begins with "packTable", then writes all goods in
// files of 50: packTable0001.json, packTable0002.json, ... and, when some are left over, a last
// shorter file numbered on in plain decimal (120 goods: packTable0001.json, packTable0002.json,
// packTable3.json; 30 goods: packTable1.json). No goods, no file. Returns the number of files.
int WritePackTableFiles(const QSqlDatabase &db, const QString &dataFolder, CatalogueSort order = CatalogueSort::Stored);

// taskTable.json with every task, in the stored order.
void WriteTaskTableFile(const QSqlDatabase &db, const QString &dataFolder);

// operatorTable.json with every operator.
void WriteOperatorTableFile(const QSqlDatabase &db, const QString &dataFolder,
                            CatalogueSort order = CatalogueSort::Stored);

// onegoods.json with the goods row of that id, its weights under the camel-case keys minGr, maxGr
// and tareGr and each weight text first stripped of its first decimal separator (the user's, by
// default), so "12,5" is sent as 125. An id that no row has gives an empty array. Returns whether
// the row was found.
bool WriteOneGoodsFile(const QSqlDatabase &db, const QString &dataFolder, qint64 id);
bool WriteOneGoodsFile(const QSqlDatabase &db, const QString &dataFolder, qint64 id, const QString &decimalSeparator);

// onetask.json with the task row of that id (an empty array when there is none).
bool WriteOneTaskFile(const QSqlDatabase &db, const QString &dataFolder, qint64 id);

// The decimal form a payload gives a stored whole-number text: "0150" -> "150", "-7" -> "-7";
// empty, fractional, non-numeric or out-of-range texts (beyond a 32-bit signed integer) -> "0".
QString PayloadWholeNumber(const QString &text);
