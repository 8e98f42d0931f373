/*
 * Tests the JSON reading helpers on small inputs. JsonUnescape and JsonReadQuoted work on plain
 * text. JsonReadPairs turns a top-level object into a list of key, kind and text pairs, or gives
 * nothing when the input is malformed. The per-pair readers JsonQuotedField, JsonStrippedField and
 * JsonIntegerField are checked against that list. The callback walk JsonVisitObject, with
 * forEachElement and forEachPair on nested values, must agree with the pair readers and must stop
 * on the first syntax error. Each slot with a matching *_data slot runs once per row of its table,
 * taking the columns through QFETCH.
 */
#include "scales/JsonReader.h"

#include <QMap>
#include <QTest>

class TestJsonReader : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot builds the rows for the slot after it, and QtTest runs that slot once per
    // newRow with the row's values.
    void unescape_data();
    void unescape();
    void readQuoted_data();
    void readQuoted();
    void fieldReaders_data();
    void fieldReaders();
    void walkFieldReadersMatchPairReaders();
    void duplicateKeysLaterWins();
    void malformedGivesNothing_data();
    void malformedGivesNothing();
    void nestedWalk();
    void nestedErrorStopsWalk();
    void emptyObject();
};

void TestJsonReader::unescape_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "abc"
                           << "abc";
    // The raw side holds the eight simple escapes in order, and the expected side holds the same
    // characters decoded, so a wrong or misordered case shows up as one wrong character.
    QTest::newRow("simple escapes") << R"(\"\/\\\b\f\n\r\t)" << QString::fromUtf16(u"\"/\\\b\f\n\r\t");
    QTest::newRow("unknown escape kept") << R"(a\qb)"
                                         << R"(a\qb)";
    QTest::newRow("trailing backslash kept") << R"(abc\)"
                                             << R"(abc\)";
    QTest::newRow("lone backslash") << R"(\)"
                                    << R"(\)";
    // The escaped backslash is taken as one escape before the n is reached, so the result is a
    // backslash and a literal n, not a newline; this shows the scan steps past both characters of
    // an escape.
    QTest::newRow("escaped backslash then n") << R"(\\n)"
                                              << R"(\n)";
    QTest::newRow("u lower hex") << R"(caf\u00e9)" << QString::fromUtf16(u"café");
    QTest::newRow("u upper hex") << R"(caf\u00E9)" << QString::fromUtf16(u"café");
    QTest::newRow("u cyrillic") << R"(\u0421\u044b\u0440)" << QString::fromUtf16(u"Сыр");
    // A bad \u gives a space and the scan goes on six characters after the backslash.
    QTest::newRow("u not hex") << R"(a\uzzzzbc)"
                               << "a bc";
    QTest::newRow("u partly hex") << R"(\u12G4xy)"
                                  << " xy";
    QTest::newRow("u eats six even when short") << R"(\u00e)" << QString(QChar(0x0e));
    QTest::newRow("u two digits at end") << R"(x\u41)"
                                         << "xA";
    QTest::newRow("u nothing left") << R"(ab\u)"
                                    << "ab ";
    QTest::newRow("u then one non-hex at end") << R"(ab\uq)"
                                               << "ab ";
    QTest::newRow("surrogate pair") << R"(\ud83d\ude00!)" << QString::fromUtf16(u"\U0001F600!");
}

void TestJsonReader::unescape()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(JsonUnescape(input), expected);
}

void TestJsonReader::readQuoted_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("simple") << R"("abc")"
                            << "abc";
    // Reading stops at the first unescaped closing quote; the escaped inner quote is decoded and
    // the text after the close is ignored.
    QTest::newRow("text after the close") << R"("ab\"c" tail)"
                                          << R"(ab"c)";
    // Input that does not start with a quote gives an empty string, which is the same result as
    // the empty string literal in the last row, so an empty result alone can't tell failure from
    // an empty value.
    QTest::newRow("no opening quote") << "abc"
                                      << "";
    QTest::newRow("number") << "12"
                            << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("unterminated") << R"("abc)"
                                  << "";
    // The closing quote is taken as escaped, so the string never closes.
    QTest::newRow("escaped close") << R"("end\")"
                                   << "";
    // The raw input holds a backslash-n escape; the expected value is an ordinary C++ literal, so
    // its \n is the decoded newline.
    QTest::newRow("escapes decoded") << R"("C:\new")"
                                     << "C:\new";
    QTest::newRow("empty string") << R"("")"
                                  << "";
}

void TestJsonReader::readQuoted()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(JsonReadQuoted(input), expected);
}

void TestJsonReader::fieldReaders_data()
{
    QTest::addColumn<QByteArray>("json"); // the value of key "v"
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("valueText");
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<int>("integer"); // with default -7

    // d is the default handed to JsonIntegerField; every row that expects d is a value the reader
    // refuses to take as an int.
    const int d = -7;
    // valueText of a string is its decoded content put back in quotes, with only inner quotes
    // escaped; quoted is the decoded content; stripped is valueText with every double-quote
    // character removed.
    QTest::newRow("string") << QByteArray(R"("abc")") << int(JsonKind::String) << R"("abc")"
                            << "abc"
                            << "abc" << d;
    QTest::newRow("string holding digits") << QByteArray(R"("5")") << int(JsonKind::String) << R"("5")"
                                           << "5"
                                           << "5" << d;
    // For every non-string kind the quoted field is empty and stripped equals valueText.
    QTest::newRow("integer") << QByteArray("5") << int(JsonKind::Number) << "5"
                             << ""
                             << "5" << 5;
    // Whitespace after the number is not part of valueText: the text ends at the number's last
    // character.
    QTest::newRow("integer, blanks after") << QByteArray("5  \n ") << int(JsonKind::Number) << "5"
                                           << ""
                                           << "5" << 5;
    QTest::newRow("negative") << QByteArray("-42") << int(JsonKind::Number) << "-42"
                              << ""
                              << "-42" << -42;
    // "-0" keeps its sign in the text but reads as the integer 0.
    QTest::newRow("minus zero") << QByteArray("-0") << int(JsonKind::Number) << "-0"
                                << ""
                                << "-0" << 0;
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    QTest::newRow("int min") << QByteArray("-2147483648") << int(JsonKind::Number) << "-2147483648"
                             << ""
                             << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("int max") << QByteArray("2147483647") << int(JsonKind::Number) << "2147483647"
                             << ""
                             << "2147483647" << 2147483647;
    // One past the int maximum gives the default -7 rather than a wrapped value, and so does the
    // thirty-digit number below.
    QTest::newRow("above int max") << QByteArray("2147483648") << int(JsonKind::Number) << "2147483648"
                                   << ""
                                   << "2147483648" << d;
    QTest::newRow("huge") << QByteArray("123456789012345678901234567890") << int(JsonKind::Number)
                          << "123456789012345678901234567890"
                          << ""
                          << "123456789012345678901234567890" << d;
    // A fraction or an exponent is never read as an integer, even "5.0", whose value is whole; the
    // text keeps the form as written, trailing zero included.
    QTest::newRow("fraction kept as written") << QByteArray("12.50") << int(JsonKind::Number) << "12.50"
                                              << ""
                                              << "12.50" << d;
    QTest::newRow("five point zero") << QByteArray("5.0") << int(JsonKind::Number) << "5.0"
                                     << ""
                                     << "5.0" << d;
    QTest::newRow("exponent") << QByteArray("1e3") << int(JsonKind::Number) << "1e3"
                              << ""
                              << "1e3" << d;
    // true, false and null each have their own JsonKind, and none of them reads as an integer.
    QTest::newRow("true") << QByteArray("true") << int(JsonKind::True) << "true"
                          << ""
                          << "true" << d;
    QTest::newRow("false") << QByteArray("false") << int(JsonKind::False) << "false"
                           << ""
                           << "false" << d;
    QTest::newRow("null") << QByteArray("null") << int(JsonKind::Null) << "null"
                          << ""
                          << "null" << d;
    // The quoted-text field gives the decoded string exactly: no second round of unescaping.
    QTest::newRow("backslash n in the string") << QByteArray(R"("C:\\new")") << int(JsonKind::String) << R"("C:\new")"
                                               << R"(C:\new)"
                                               << R"(C:\new)" << d;
    // valueText here becomes "end\" in quotes, which JsonReadQuoted on its own gives as empty (see
    // the "escaped close" row), yet the quoted field still gives end\.
    QTest::newRow("trailing backslash") << QByteArray(R"("end\\")") << int(JsonKind::String) << R"("end\")"
                                        << R"(end\)"
                                        << R"(end\)" << d;
    // An inner quote is escaped in the text form; stripping loses the quote, keeps the backslash.
    QTest::newRow("inner quotes") << QByteArray(R"("say \"hi\"")") << int(JsonKind::String) << R"("say \"hi\"")"
                                  << R"(say "hi")"
                                  << R"(say \hi\)" << d;
    QTest::newRow("unicode escape") << QByteArray(R"("caf\u00e9")") << int(JsonKind::String)
                                    << QString::fromUtf16(u"\"café\"") << QString::fromUtf16(u"café")
                                    << QString::fromUtf16(u"café") << d;
    // Raw UTF-8 bytes in the input are decoded as UTF-8 into each text form.
    QTest::newRow("utf-8 cyrillic") << QByteArray("\"\xD0\xA1\xD1\x8B\xD1\x80\"") << int(JsonKind::String)
                                    << QString::fromUtf16(u"\"Сыр\"") << QString::fromUtf16(u"Сыр")
                                    << QString::fromUtf16(u"Сыр") << d;
    QTest::newRow("surrogate pair") << QByteArray(R"("\ud83d\ude00")") << int(JsonKind::String)
                                    << QString::fromUtf16(u"\"\U0001F600\"") << QString::fromUtf16(u"\U0001F600")
                                    << QString::fromUtf16(u"\U0001F600") << d;
    // For an object, valueText is the nested text as written, spacing included; stripping removes
    // every quote inside it as well.
    QTest::newRow("object") << QByteArray(R"({"a": "x"})") << int(JsonKind::Object) << R"({"a": "x"})"
                            << ""
                            << "{a: x}" << d;
    QTest::newRow("array") << QByteArray("[1, 2]") << int(JsonKind::Array) << "[1, 2]"
                           << ""
                           << "[1, 2]" << d;
}

void TestJsonReader::fieldReaders()
{
    QFETCH(QByteArray, json);
    QFETCH(int, kind);
    QFETCH(QString, valueText);
    QFETCH(QString, quoted);
    QFETCH(QString, stripped);
    QFETCH(int, integer);

    // The value is embedded as key "v" and followed by an "after" member, so the test also checks
    // that the reader finds where the value ends and goes on to the next member.
    const auto pairs = JsonReadPairs("{\"v\":" + json + ",\"after\":1}");
    // An absent result means the input was malformed; a present result can be dereferenced as the
    // pair list.
    QVERIFY(pairs);
    QCOMPARE(pairs->size(), 2);
    const JsonPair &pair = pairs->at(0);
    QCOMPARE(pair.key, QStringLiteral("v"));
    QCOMPARE(int(pair.kind), kind);
    QCOMPARE(pair.valueText, valueText);
    QCOMPARE(JsonQuotedField(pair), quoted);
    QCOMPARE(JsonStrippedField(pair), stripped);
    // -7 here is the same default as d in the data rows.
    QCOMPARE(JsonIntegerField(pair, -7), integer);
    QCOMPARE(pairs->at(1).key, QStringLiteral("after"));
}

// The walk's own readers (the fast path of the journal import) agree with the pair readers.
void TestJsonReader::walkFieldReadersMatchPairReaders()
{
    // The object covers each value kind once: a string with escapes, a fraction, a negative
    // integer, true, null, a nested object holding an array, and an array with inner blanks.
    const QByteArray json = R"({"s":"a\"b\\c","n":12.50,"i":-3,"t":true,"z":null,"o":{"k":[1,"x"]},"a":[ "q" ]})";
    const auto pairs = JsonReadPairs(json);
    QVERIFY(pairs);
    int index = 0;
    // The callback runs once per top-level member in document order; index pairs each call with
    // the same position in the pair list, so the test also proves both readers see the members in
    // the same order.
    QVERIFY(JsonVisitObject(json, [&](std::string_view key, JsonValue &value) {
        const JsonPair &pair = pairs->at(index++);
        // The walk hands over the key as UTF-8 bytes in a std::string_view, so it is converted
        // before it is compared.
        QCOMPARE(QString::fromUtf8(key.data(), qsizetype(key.size())), pair.key);
        QCOMPARE(value.quotedText(), JsonQuotedField(pair));
        QCOMPARE(value.integer(99), JsonIntegerField(pair, 99));
        QCOMPARE(value.strippedText(), JsonStrippedField(pair));
    }));
    // index equals the pair count only if the walk visited every member and no extra ones.
    QCOMPARE(index, pairs->size());
}

void TestJsonReader::duplicateKeysLaterWins()
{
    // Duplicate keys are not merged: both entries stay in the list, and a map filled in list order
    // ends with the later value.
    const auto pairs = JsonReadPairs(R"({"scalesCode":"1","mode":2,"scalesCode":"7"})");
    QVERIFY(pairs);
    QStringList keys;
    QMap<QString, QString> fields;
    for (const JsonPair &pair : *pairs) {
        keys << pair.key;
        fields[pair.key] = JsonStrippedField(pair);
    }
    QCOMPARE(keys, QStringList({"scalesCode", "mode", "scalesCode"}));
    QCOMPARE(fields.value("scalesCode"), QStringLiteral("7"));
}

void TestJsonReader::malformedGivesNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    // Every row below must make JsonReadPairs give nothing: empty or blank input, a non-object at
    // the top level, text after the object, and errors inside values.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray("   ");
    QTest::newRow("html") << QByteArray("<html>Not found</html>");
    QTest::newRow("unclosed object") << QByteArray(R"({"a":1)");
    QTest::newRow("unclosed string") << QByteArray(R"({"a":"x)");
    QTest::newRow("top-level array") << QByteArray("[1,2]");
    QTest::newRow("top-level string") << QByteArray(R"("x")");
    QTest::newRow("top-level number") << QByteArray("5");
    // Only whitespace may follow the closing brace of the top-level object.
    QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
    QTest::newRow("two objects") << QByteArray(R"({"a":1}{"b":2})");
    QTest::newRow("bad number") << QByteArray(R"({"a":12x})");
    // "1." lacks digits after the point and "01" has a leading zero; both break JSON's number
    // grammar.
    QTest::newRow("bad fraction") << QByteArray(R"({"a":1.})");
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})");
    QTest::newRow("bad word") << QByteArray(R"({"a":tru})");
    // In a full parse an unknown escape is an error, unlike JsonUnescape, which keeps it (row
    // "unknown escape kept").
    QTest::newRow("bad escape") << QByteArray(R"({"a":"\x"})");
    QTest::newRow("invalid utf-8") << QByteArray("{\"a\":\"\xC3\x28\"}");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    // An error inside a nested object fails the whole read.
    QTest::newRow("bad nested") << QByteArray(R"({"a":{"b":}})");
}

void TestJsonReader::malformedGivesNothing()
{
    QFETCH(QByteArray, json);
    QVERIFY(!JsonReadPairs(json));
}

// The journal layout: every array member of the top-level object holds registrations.
void TestJsonReader::nestedWalk()
{
    const QByteArray json =
        "\xEF\xBB\xBF" // a byte-order mark is tolerated
        R"({"reportTable":[{"id":1,"packName":"A\\1"},{"id":"2"}],"count":3,"more":[{"id":3,"id":4}]})";
    QList<int> ids;
    QStringList names;
    // Members that are not arrays, such as "count", are skipped; each element of an array member
    // is walked as an object.
    QVERIFY(JsonVisitObject(json, [&](std::string_view, JsonValue &member) {
        if (member.kind() != JsonKind::Array)
            return;
        QVERIFY(member.forEachElement([&](JsonValue &element) {
            int id = 0;
            QString name;
            QVERIFY(element.forEachPair([&](std::string_view key, JsonValue &value) {
                // "2" is a string, so integer(0) gives 0 for it, as in the "string holding digits"
                // row; in "more" the repeated id calls the callback twice and the later value, 4,
                // is the one kept.
                if (key == "id")
                    id = value.integer(0);
                else if (key == "packName")
                    name = value.quotedText();
            }));
            ids << id;
            names << name;
        }));
    }));
    // The three elements give 1, then 0 for the string id, then 4 from the repeated key; names
    // stay empty where an element has no packName.
    QCOMPARE(ids, QList<int>({1, 0, 4}));
    QCOMPARE(names, QStringList({R"(A\1)", "", ""}));
}

void TestJsonReader::nestedErrorStopsWalk()
{
    const QByteArray json = R"({"reportTable":[{"id":1},{"id":2,,}],"after":[{"id":5}]})";
    QList<int> ids;
    // The ",," in the second element is a syntax error, so the outer walk returns false.
    const bool ok = JsonVisitObject(json, [&](std::string_view, JsonValue &member) {
        // The results of the inner walks are ignored here; only the outer result and the ids
        // collected are checked.
        member.forEachElement([&](JsonValue &element) {
            element.forEachPair([&](std::string_view, JsonValue &value) { ids << value.integer(0); });
        });
    });
    QVERIFY(!ok);
    // The walk stops at the error, so the element with id 5 in the later "after" member is never
    // visited.
    QVERIFY(!ids.contains(5));
}

void TestJsonReader::emptyObject()
{
    // Whitespace around an empty object is accepted, and the result is present but empty, which
    // differs from a failed read.
    const auto pairs = JsonReadPairs(" { } ");
    QVERIFY(pairs);
    QVERIFY(pairs->isEmpty());
}

// QTEST_GUILESS_MAIN supplies main without a GUI application, and the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_JsonReader.moc"
