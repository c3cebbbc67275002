/*
 * Checks the tray status images and the StatusItem animation built on them. StatusImages::image
 * turns a name into an icon and nextFrame gives the name that follows, with six numbered frames
 * plus the OK, KO and error images. StatusItem holds the name of the image it shows, emits
 * imageChanged with each new name once updateStatusItem starts the animation, and emits no more
 * after stopAnimation. The animation test shrinks the timer scale so that eight frames arrive
 * quickly, and sets it back to 1 at the end.
 */
#include "desktop/StatusItem.h"
#include "desktop/StatusImages.h"

#include "platform/Timers.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(StatusImagesTest, EveryImageIsDrawnAtTraySizes)
{
    for (const QString &name : {u"Status1"_s, u"Status2"_s, u"Status3"_s, u"Status4"_s, u"Status5"_s, u"Status6"_s,
                                u"StatusOK"_s, u"StatusKO"_s, u"ErrorStatus"_s}) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = StatusImages::image(name);
        ASSERT_FALSE(icon.isNull());
        const QImage small = icon.pixmap(22, 22).toImage();
        ASSERT_EQ(small.size(), QSize(22, 22));
        // Drawn, not blank: the middle of the image is opaque.
        EXPECT_EQ(qAlpha(small.pixel(11, 11)), 255);
    }
    // The frames differ from each other: the animation shows motion.
    QSet<QByteArray> frames;
    for (int frame = 1; frame <= 6; ++frame) {
        const QImage image = StatusImages::image(u"Status%1"_s.arg(frame)).pixmap(32, 32).toImage();
        // The raw bytes of each 32 by 32 frame are the set key, so two identical frames would fall
        // into one entry and the count would drop below six.
        frames.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(frames.size(), 6);
}

TEST(StatusImagesTest, NextFrameCyclesAndStartsOverFromAnyOtherImage)
{
    const QList<std::pair<QString, QString>> cases = {
        {u"Status1"_s, u"Status2"_s},  {u"Status5"_s, u"Status6"_s},  {u"Status6"_s, u"Status1"_s},
        {u"StatusOK"_s, u"Status1"_s}, {u"StatusKO"_s, u"Status1"_s}, {u"ErrorStatus"_s, u"Status1"_s},
        {u"Status"_s, u"Status1"_s},
    };
    // Status6 wraps round to Status1, and any name that is not one of the six frames, even the
    // bare prefix Status, starts over at Status1.
    for (const auto &[from, to] : cases) {
        EXPECT_EQ(StatusImages::nextFrame(from), to) << from.toStdString();
    }
}

TEST(StatusItemTest, AnimationStepsThroughTheSixFramesUntilStopped)
{
    Timers::setScale(0.01);
    StatusItem item;
    EXPECT_EQ(item.imageName(), u"Status1"_s);
    // Setting StatusKO first shows that the animation does not go on from the current image: the
    // first frame recorded is Status1.
    item.setImageName(u"StatusKO"_s);
    QSignalSpy frames(&item, &StatusItem::imageChanged);
    item.updateStatusItem();
    // Eight frames take the animation past Status6 and back to Status1, so the wrap is seen as
    // well as the order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 8; }, 10000));
    item.stopAnimation();
    EXPECT_FALSE(item.isAnimating());
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names.append(frames.at(i).first().toString());
    }
    EXPECT_EQ(names, (QStringList{u"Status1"_s, u"Status2"_s, u"Status3"_s, u"Status4"_s, u"Status5"_s, u"Status6"_s,
                                  u"Status1"_s, u"Status2"_s}));
    // Stopped means no further frame.
    const qsizetype shown = frames.size();
    // Fifty milliseconds is several frame periods at the 0.01 scale, long enough for a frame to
    // arrive if the animation had not stopped.
    QTest::qWait(50);
    EXPECT_EQ(frames.size(), shown);
    Timers::setScale(1);
}

} // namespace
