// Paints a 60-student list (each student with a downloaded 200 x 200 head
// image) into a QImage in several layouts, with the avatar cache on and off,
// and prints the time per frame. Runs on the offscreen platform; bounded to a
// fixed number of frames.
#include "KvMqttStudent.h"
#include "SortProxyModel.h"
#include "StudentDelegate.h"
#include "StudentModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const int kStudents = 60;
const int kFrames = 40;

// The images go to disk and a student keeps just the path, so the directory must outlive the list.
// All values derive from the index, so every run paints the same class.
QList<KvMqtt::Student> makeStudents(const QTemporaryDir &dir)
{
    static const QString surnames = QStringLiteral("赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平");
    QList<KvMqtt::Student> list;
    for (int i = 0; i < kStudents; ++i) {
        KvMqtt::Student s;
        s.uuid = QStringLiteral("stu-%1").arg(i);
        // A third character is added when i is divisible by 3, so name lengths mix: i = 1 takes
        // surname 1 and given 7, i = 3 takes surname 3, given 21 % 20 = 1 and then given 9.
        s.name = QString(surnames.at(i % surnames.size())) + given.at((i * 7) % given.size())
                 + (i % 3 ? QString() : QString(given.at((i * 3) % given.size())));
        s.classId = QStringLiteral("c1");
        s.locked = i % 4 == 0;
        s.checked = i % 5 == 0;
        QImage img(200, 200, QImage::Format_RGB32);
        // 37 shares no factor with 360, so the 60 hues all differ and no two students have the
        // same picture.
        img.fill(QColor::fromHsv((i * 37) % 360, 120, 230));
        QPainter p(&img);
        p.setBrush(QColor::fromHsv((i * 37) % 360, 200, 150));
        p.drawEllipse(QRect(60, 30, 80, 80));
        p.drawEllipse(QRect(20, 120, 160, 140));
        p.end();
        s.avatar = dir.filePath(s.uuid + QStringLiteral(".png"));
        img.save(s.avatar);
        list << s;
    }
    return list;
}

struct Result
{
    double msPerFrame;
    double firstFrameMs;
    long rssKiB;
};

// Resident memory of the process in KiB (Linux).
long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field counts resident pages, taken here as 4 KiB each: 5,000 pages give 20,000
    // KiB.
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : -1;
}

// One frame: every cell of the list painted by the delegate into the image,
// laid out in rows as the list view lays them out.
void paintFrame(QImage &frame, StudentDelegate &delegate, const QAbstractItemModel &model, const QSize &cell)
{
    frame.fill(Qt::white);
    QPainter p(&frame);
    const int perRow = frame.width() / (cell.width() + 8);
    QStyleOptionViewItem option;
    for (int row = 0; row < model.rowCount(); ++row) {
        option.rect = QRect(QPoint((row % perRow) * (cell.width() + 8), (row / perRow) * (cell.height() + 8)), cell);
        delegate.paint(&p, option, model.index(row, 0));
    }
}

Result run(int mode, bool cache, const QList<KvMqtt::Student> &students)
{
    StudentDelegate::setAvatarCacheEnabled(cache);
    // Pixmaps left by the previous run would otherwise warm up this run's first frame.
    QPixmapCache::clear();

    StudentModel model;
    model.setStudents(students);
    SortProxyModel proxy;
    proxy.setSourceModel(&model);
    QListView view;
    // The delegate is a child of the view although both live on the stack. Declared after the
    // view, it is destroyed first and leaves the child list, so the view does not delete it again.
    StudentDelegate delegate(mode, &view);
    const QSize cell = delegate.sizeHint(QStyleOptionViewItem(), QModelIndex());

    QImage frame(1100, 1400, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    paintFrame(frame, delegate, proxy, cell);
    const double first = timer.nsecsElapsed() / 1e6;

    timer.restart();
    for (int i = 0; i < kFrames; ++i)
        paintFrame(frame, delegate, proxy, cell);
    // Braces evaluate from left to right, so the timer is read before the memory query can add to
    // it.
    return {timer.nsecsElapsed() / 1e6 / kFrames, first, residentKiB()};
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks the platform plugin in the QApplication constructor, so this has to come first; a
    // value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QList<KvMqtt::Student> students = makeStudents(dir);

    std::printf("Painting %d students into a QImage, %d frames per row (after one first frame)\n\n", kStudents,
                kFrames);
    std::printf("%-6s %-14s %-6s %15s %11s %9s %10s\n", "mode", "layout", "cache", "first frame ms", "ms / frame",
                "speed-up", "RSS KiB");
    const struct { int mode; const char *name; } layouts[] = {
        {0, "roster"}, {1, "random pick"}, {2, "group list"}, {7, "offline list"}};
    for (const auto &l : layouts) {
        const Result off = run(l.mode, false, students);
        const Result on = run(l.mode, true, students);
        std::printf("%-6d %-14s %-6s %15.2f %11.2f %9s %10ld\n", l.mode, l.name, "off", off.firstFrameMs,
                    off.msPerFrame, "", off.rssKiB);
        std::printf("%-6d %-14s %-6s %15.2f %11.2f %8.1fx %10ld\n", l.mode, l.name, "on", on.firstFrameMs,
                    on.msPerFrame, off.msPerFrame / on.msPerFrame, on.rssKiB);
    }
    // 60 * 74 * 74 * 4 / 1024 gives 1283 KiB. A cache limit below that would evict avatars between
    // frames and spoil the "on" rows.
    std::printf("\nPixmap cache limit %d KiB; %d scaled roster avatars hold about %d KiB\n",
                QPixmapCache::cacheLimit(), kStudents, kStudents * 74 * 74 * 4 / 1024);
    StudentDelegate::setAvatarCacheEnabled(true);
    return 0;
}
