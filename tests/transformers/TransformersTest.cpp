#include "transformers/ArrayToValuesTransformer.h"
#include "transformers/PeriodTransformer.h"
#include "transformers/RenewalDateTransformer.h"
#include "transformers/UppercaseTransformer.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

TEST(ArrayToValuesTransformerTest, JoinsTextsWithCommaAndSpace)
{
    EXPECT_EQ(ArrayToValuesTransformer::transformedValue(QStringList{QStringLiteral("pdf"), QStringLiteral("tmp"),
                                                                     QStringLiteral("log")}),
              QVariant(QStringLiteral("pdf, tmp, log")));
    EXPECT_EQ(ArrayToValuesTransformer::transformedValue(QVariantList{QStringLiteral("a"), QStringLiteral("b")}),
              QVariant(QStringLiteral("a, b")));
    EXPECT_EQ(ArrayToValuesTransformer::transformedValue(QStringList{}), QVariant(QString()));
    EXPECT_FALSE(ArrayToValuesTransformer::transformedValue(QVariant()).isValid());
    EXPECT_FALSE(ArrayToValuesTransformer::transformedValue(QVariantList{QStringLiteral("a"), 3}).isValid());
    EXPECT_FALSE(ArrayToValuesTransformer::transformedValue(QStringLiteral("pdf")).isValid());
    EXPECT_TRUE(ArrayToValuesTransformer::allowsReverseTransformation());
    EXPECT_EQ(ArrayToValuesTransformer::transformedValueClass(), QMetaType::fromType<QString>());
}

TEST(ArrayToValuesTransformerTest, SplitsTypedTextAtCommas)
{
    const struct {
        QVariant text;
        QStringList values;
    } cases[] = {
        {QStringLiteral("pdf ,tmp,  log"), {QStringLiteral("pdf"), QStringLiteral("tmp"), QStringLiteral("log")}},
        {QString(QStringLiteral("")), {QString()}},
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("\tzip\t, 7z "), {QStringLiteral("zip"), QStringLiteral("7z")}},
        // Only spaces and tabs are trimmed.
        {QStringLiteral("a\n,b"), {QStringLiteral("a\n"), QStringLiteral("b")}},
        {QVariant(), {}},
        {QVariant(12), {}},
    };
    for (const auto &example : cases) {
        const QVariant values = ArrayToValuesTransformer::reverseTransformedValue(example.text);
        EXPECT_EQ(values.typeId(), QMetaType::QStringList) << example.text.toString().toStdString();
        EXPECT_EQ(values.toStringList(), example.values) << example.text.toString().toStdString();
    }
}

TEST(PeriodTransformerTest, NamesEachPeriod)
{
    const struct {
        QVariant period;
        QVariant text;
    } cases[] = {
        {1, QStringLiteral("Daily")},
        {2, QStringLiteral("Weekly")},
        {qint64(3), QStringLiteral("Monthly")},
        {4, QStringLiteral("Manually")},
        {0, QStringLiteral("Manually")},
        {17, QStringLiteral("Manually")},
        {-1, QStringLiteral("Manually")},
        {2.0, QStringLiteral("Weekly")},
        {QStringLiteral("2"), QVariant()},
        {true, QVariant()},
        {QVariant(), QVariant()},
    };
    for (const auto &example : cases) {
        EXPECT_EQ(PeriodTransformer::transformedValue(example.period), example.text) << example.period.toString().toStdString();
    }
    EXPECT_FALSE(PeriodTransformer::allowsReverseTransformation());
}

TEST(RenewalDateTransformerTest, ReadsYearMonthDayOnly)
{
    const struct {
        QVariant text;
        QVariant date;
    } cases[] = {
        {QStringLiteral("2011-03-31"), QDate(2011, 3, 31)},
        {QStringLiteral("2024-02-29"), QDate(2024, 2, 29)},
        {QStringLiteral("31/03/2011"), QVariant()},
        {QStringLiteral("2011-02-30"), QVariant()},
        {QStringLiteral("2011-03-31 trailing"), QVariant()},
        {QString(), QVariant()},
        {20110331, QVariant()},
        {QVariant(), QVariant()},
    };
    for (const auto &example : cases) {
        EXPECT_EQ(RenewalDateTransformer::transformedValue(example.text), example.date) << example.text.toString().toStdString();
    }
    EXPECT_EQ(RenewalDateTransformer::transformedValueClass(), QMetaType::fromType<QDate>());
}

TEST(UppercaseTransformerTest, CapitalisesTextsOnly)
{
    EXPECT_EQ(UppercaseTransformer::transformedValue(QStringLiteral("Connection ok é")),
              QVariant(QStringLiteral("CONNECTION OK É")));
    EXPECT_FALSE(UppercaseTransformer::transformedValue(42).isValid());
    EXPECT_FALSE(UppercaseTransformer::transformedValue(QVariant()).isValid());
    EXPECT_FALSE(UppercaseTransformer::allowsReverseTransformation());
}
