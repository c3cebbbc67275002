#include "QtPrinters.h"

#include "web/StringAdditionsURL.h"

#include <gtest/gtest.h>

using StringAdditions::URLDecodedStringUsingEncoding;
using StringAdditions::URLEncodedStringUsingEncoding;

namespace {

struct EncodingCase {
    const char16_t *text;
    QStringConverter::Encoding encoding;
    const char *encoded;
};

} // namespace

TEST(StringAdditionsURL, EncodesEveryByteOutsideTheUnreservedCharacters)
{
    const EncodingCase cases[] = {
        {u"x y", QStringConverter::Utf8, "x%20y"},
        {u"AZaz09-_.~", QStringConverter::Utf8, "AZaz09-_.~"},
        {u";/?:@&=+$,!'()*", QStringConverter::Utf8, "%3B%2F%3F%3A%40%26%3D%2B%24%2C%21%27%28%29%2A"},
        {u"\"%<>#[]{}|\\^`", QStringConverter::Utf8, "%22%25%3C%3E%23%5B%5D%7B%7D%7C%5C%5E%60"},
        {u"\u00e9t\u00e9", QStringConverter::Utf8, "%C3%A9t%C3%A9"},
        {u"\u00e9t\u00e9", QStringConverter::Latin1, "%E9t%E9"},
        {u"\u20ac\U0001F600", QStringConverter::Utf8, "%E2%82%AC%F0%9F%98%80"},
        {u"line\r\n\ttab", QStringConverter::Utf8, "line%0D%0A%09tab"},
        {u"", QStringConverter::Utf8, ""},
    };
    for (const EncodingCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(URLEncodedStringUsingEncoding(text, c.encoding), QLatin1String(c.encoded)) << text.toStdString();
        EXPECT_EQ(URLDecodedStringUsingEncoding(QLatin1String(c.encoded), c.encoding), text) << c.encoded;
    }
}

TEST(StringAdditionsURL, TextOutsideTheEncodingCannotBeEncoded)
{
    EXPECT_TRUE(URLEncodedStringUsingEncoding(QStringLiteral("5 \u20ac"), QStringConverter::Latin1).isNull());
}

TEST(StringAdditionsURL, DecodesPlusAsSpaceAndLeavesBrokenEscapes)
{
    const struct {
        const char16_t *encoded;
        QStringConverter::Encoding encoding;
        const char16_t *decoded;
    } cases[] = {
        {u"a+b%2Bc", QStringConverter::Utf8, u"a b+c"},
        {u"100%", QStringConverter::Utf8, u"100%"},
        {u"%zz%4", QStringConverter::Utf8, u"%zz%4"},
        {u"%e9%C3%a9", QStringConverter::Latin1, u"\u00e9\u00c3\u00a9"},
        // Characters that were never escaped stay as they are.
        {u"\u00e9%20\u20ac", QStringConverter::Utf8, u"\u00e9 \u20ac"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(URLDecodedStringUsingEncoding(QString::fromUtf16(c.encoded), c.encoding),
                  QString::fromUtf16(c.decoded))
            << QString::fromUtf16(c.encoded).toStdString();
    }
}

TEST(StringAdditionsURL, BytesInvalidInTheEncodingDecodeToNothing)
{
    EXPECT_TRUE(URLDecodedStringUsingEncoding(QStringLiteral("%FF%FE"), QStringConverter::Utf8).isNull());
    EXPECT_TRUE(URLDecodedStringUsingEncoding(QStringLiteral("caf%C3"), QStringConverter::Utf8).isNull());
}
