/*
 * Checks that XmlTokenGuard passes XML through, or stops with a Problem, under small limits: 8
 * text bytes, 24 tag bytes, 2 attributes and a depth of 2. Each data row is run twice. It is fed
 * once in a single call and once one byte per call, and both runs must report the same problem
 * and, on success, the same output. A second test feeds a 64 MiB comment in 1 MiB pieces and
 * expects only the markup around it to come out.
 */
#include "sheet/XmlTokenGuard.h"

#include <QtTest>

// Lets Problem be used as a QTest column type and read back with QFETCH.
Q_DECLARE_METATYPE(XmlTokenGuard::Problem)

class TestXmlTokenGuard : public QObject
{
    Q_OBJECT
private slots:
    // Every row is fed whole and byte by byte: a token split across reads is seen the same.
    void passesOrStops_data()
    {
        QTest::addColumn<QByteArray>("input");
        // Left empty on rows that expect a problem, since output is compared only when the problem
        // is None.
        QTest::addColumn<QByteArray>("passed"); // when no problem is expected
        QTest::addColumn<XmlTokenGuard::Problem>("problem");
        using P = XmlTokenGuard::Problem;
        QTest::newRow("plain") << QByteArray("<?xml version=\"1.0\"?><a x=\"1\">t<b/></a>")
                               << QByteArray("<?xml version=\"1.0\"?><a x=\"1\">t<b/></a>") << P::None;
        QTest::newRow("comment dropped") << QByteArray("<a>x<!-- y - z -->z</a>") << QByteArray("<a>xz</a>") << P::None;
        // The dashes of "<!--" are not reused to close the comment, so ">q" is dropped with it and
        // the later "-->" ends it.
        QTest::newRow("comment not closed by -->")
            << QByteArray("<a><!-->q-->r</a>") << QByteArray("<a>r</a>") << P::None;
        // The extra "]" before "]]>" is section content, so the whole section passes unchanged.
        QTest::newRow("cdata kept") << QByteArray("<a><![CDATA[<b>]]]></a>") << QByteArray("<a><![CDATA[<b>]]]></a>")
                                    << P::None;
        QTest::newRow("> and = in a value")
            << QByteArray("<a b=\"x>=y\" c='='/>") << QByteArray("<a b=\"x>=y\" c='='/>") << P::None;
        // Eight bytes equals maxTextBytes and passes; the next row's nine bytes exceed it.
        QTest::newRow("text at its limit") << QByteArray("<a>12345678</a>") << QByteArray("<a>12345678</a>") << P::None;
        QTest::newRow("text too long") << QByteArray("<a>123456789</a>") << QByteArray() << P::TextTooLong;
        // The 5 bytes before the dropped comment and the 4 after it add up to 9, over the limit of
        // 8.
        QTest::newRow("text around a comment is one run")
            << QByteArray("<a>12345<!--x-->6789</a>") << QByteArray() << P::TextTooLong;
        // This is expected to hit TextTooLong although the section's content is only six bytes.
        QTest::newRow("cdata too long") << QByteArray("<a><![CDATA[123456]]></a>") << QByteArray() << P::TextTooLong;
        // Nine blanks are counted as text like any other bytes.
        QTest::newRow("blanks too long") << QByteArray("<a>         </a>") << QByteArray() << P::TextTooLong;
        // The tag runs 6 + 17 + 3 = 26 bytes, over the 24-byte limit.
        QTest::newRow("tag too long") << QByteArray("<a b=\"12345678901234567\"/>") << QByteArray() << P::TagTooLong;
        // This instruction is 28 bytes and is held to the tag limit.
        QTest::newRow("instruction too long")
            << QByteArray("<?p 1234567890123456789012?><a/>") << QByteArray() << P::TagTooLong;
        QTest::newRow("three attributes") << QByteArray("<a x='' y='' z=''/>") << QByteArray() << P::TooManyAttributes;
        QTest::newRow("three deep") << QByteArray("<a><b><c></c></b></a>") << QByteArray() << P::TooDeep;
        // A self-closing "<c/>" at the second level does not count as a third level of depth.
        QTest::newRow("two deep and an empty one")
            << QByteArray("<a><b><c/></b><b/></a>") << QByteArray("<a><b><c/></b><b/></a>") << P::None;
        QTest::newRow("document type") << QByteArray("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>") << QByteArray()
                                       << P::Declaration;
    }
    void passesOrStops()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, passed);
        QFETCH(XmlTokenGuard::Problem, problem);
        XmlTokenGuard::Limits limits;
        limits.maxTextBytes = 8;
        limits.maxTagBytes = 24;
        limits.maxAttributes = 2;
        limits.maxDepth = 2;

        XmlTokenGuard whole(limits);
        QByteArray out;
        // feed returns true exactly when no problem is expected.
        QCOMPARE(whole.feed(input.constData(), input.size(), out), problem == XmlTokenGuard::Problem::None);
        QCOMPARE(whole.problem(), problem);
        if (problem == XmlTokenGuard::Problem::None)
            QCOMPARE(out, passed);

        XmlTokenGuard bytewise(limits);
        QByteArray pieces;
        bool ok = true;
        // The loop stops at the first rejected byte, yet the problem it reports must match the one
        // from the whole-input run.
        for (qsizetype i = 0; i < input.size() && ok; ++i)
            ok = bytewise.feed(input.constData() + i, 1, pieces);
        QCOMPARE(bytewise.problem(), problem);
        if (problem == XmlTokenGuard::Problem::None)
            QCOMPARE(pieces, passed);
    }

    // A comment of any length costs one pass and nothing of it is held.
    void longCommentIsDroppedAsItComes()
    {
        XmlTokenGuard guard;
        QByteArray out;
        QVERIFY(guard.feed("<a><!--", 7, out));
        // The filler is 1 MiB, and 64 passes give a 64 MiB comment body.
        const QByteArray filler(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            QVERIFY(guard.feed(filler.constData(), filler.size(), out));
        QVERIFY(guard.feed("--></a>", 7, out));
        // None of the comment reaches the output, only the element around it.
        QCOMPARE(out, QByteArray("<a></a>"));
    }
};

QTEST_GUILESS_MAIN(TestXmlTokenGuard)
#include "tst_XmlTokenGuard.moc"
