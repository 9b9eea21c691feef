/*
 * Draws students as avatar tiles or, in mode 4, as check rows, and turns mouse releases into a
 * changed check state or a click signal. The mode fixes sizes, positions and which marks appear.
 * paint() reads the student from the display role; editorEvent() writes a changed copy back to
 * that role and then emits the signal. Scaled avatars and rendered icons are kept in QPixmapCache,
 * shared by the delegates of the process.
 */
#include "StudentDelegate.h"

#include "FontHelper.h"
#include "StudentVariant.h"
#include "PublicUtils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace {

bool s_cacheEnabled = true;

const QString kLockIcon = QStringLiteral(":/KvStudentList/res/icon/icon_lock.svg");
const QString kCheckIcon = QStringLiteral(":/KvStudentList/res/icon/icon_check.svg");
const QString kUncheckIcon = QStringLiteral(":/KvStudentList/res/icon/icon_uncheck.svg");
const QString kVideoCheck = QStringLiteral(":/KvVideo/res/check/check.svg");
const QString kVideoUncheck = QStringLiteral(":/KvVideo/res/check/uncheck.svg");
const QColor kNameColour(0x33, 0x33, 0x33);

KvMqtt::Student studentOf(const QModelIndex &index)
{
    return StudentVariant::unwrap(index.data(Qt::DisplayRole));
}

// The last row inside the rectangle: top 0 and height 74 give 73, so a name placed 5 below it
// starts at 78.
int bottomOf(const QRect &r)
{
    return r.top() + r.height() - 1;
}

// An SVG icon rendered at the given pixel size, cached by path and size.
QPixmap svgPixmap(const QString &path, const QSize &size)
{
    const QString key = QStringLiteral("stu-svg:%1@%2x%3").arg(path).arg(size.width()).arg(size.height());
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = QIcon(path).pixmap(size);
    if (!pm.isNull())
        QPixmapCache::insert(key, pm);
    return pm;
}

// The student's picture scaled to the avatar rectangle. Only the scaled
// picture is kept: QPixmap's own loading would also cache every full-size
// head image, and 60 of them push the scaled ones out of the cache again. A
// local file that is rewritten (a new download) gets a new key through its
// time stamp and size.
QPixmap avatarPixmap(const QString &path, const QSize &target, qreal dpr)
{
    // Scaling is done in device pixels: a 74x74 avatar at ratio 1.5 is stored as 111x111. Setting
    // the ratio on the pixmap afterwards makes it count as 74x74 again when drawn.
    const QSize px = target * dpr;
    auto load = [&]() -> QPixmap {
        QImageReader reader(path);
        // Applies the orientation stored in the picture, so photos taken with a turned camera
        // appear upright.
        reader.setAutoTransform(true);
        const QImage full = reader.read();
        if (full.isNull())
            return QPixmap();
        QPixmap pm = QPixmap::fromImage(full.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pm.setDevicePixelRatio(dpr);
        return pm;
    };
    if (!s_cacheEnabled)
        return load();

    QString key = QStringLiteral("stu-avatar:%1@%2x%3").arg(path).arg(px.width()).arg(px.height());
    // Paths starting with a colon are Qt resources, built into the program, so the path and size
    // are enough of a key.
    if (!path.startsWith(QLatin1Char(':'))) {
        const QFileInfo fi(path);
        key += QStringLiteral("#%1:%2").arg(fi.lastModified().toMSecsSinceEpoch()).arg(fi.size());
    }
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = load();
    // A failed load is not cached, so the next paint tries again.
    if (!pm.isNull())
        QPixmapCache::insert(key, pm);
    return pm;
}

void drawAvatar(QPainter *p, const QRect &a, const KvMqtt::Student &s)
{
    QPainterPath clip;
    clip.addEllipse(a);
    // The circle replaces the clip set by the view, and clipping is switched off again below so
    // that marks and name are not cut to the circle. The view's own clip comes back with the
    // restore() at the end of paint().
    p->setClipPath(clip, Qt::ReplaceClip);
    // A student whose picture is not known yet (or failed to download) shows
    // the default picture chosen from the uuid.
    const QString path = s.avatar.isEmpty() ? PublicUtils::defaultAvatar(s.uuid) : s.avatar;
    const QPixmap pm = avatarPixmap(path, a.size(), p->device() ? p->device()->devicePixelRatioF() : 1.0);
    if (!pm.isNull())
        p->drawPixmap(a, pm);
    p->setClipping(false);
}

} // namespace

QFont StudentDelegate::nameFont(const QFont &base)
{
    QFont f = base;
    QStringList families = f.families();
    if (families.isEmpty())
        families << f.family();
    // The CJK face goes last: the base font still draws the characters it has, and the others fall
    // back to this face.
    if (!families.contains(FontHelper::cjkFamily()))
        families << FontHelper::cjkFamily();
    f.setFamilies(families);
    return f;
}

namespace {

// Shortens in two steps: elideName() limits the number of characters, then the middle is elided if
// the rest is still wider than the given width. Mode 4 turns the second step off.
void drawName(QPainter *p, const QRect &textRect, const QString &name, int width, bool middleElide = true,
              Qt::Alignment align = Qt::AlignCenter)
{
    p->setFont(StudentDelegate::nameFont(p->font()));
    QString text = StudentDelegate::elideName(name);
    if (middleElide)
        text = p->fontMetrics().elidedText(text, Qt::ElideMiddle, width);
    p->setPen(kNameColour);
    p->drawText(textRect, int(align), text);
}

// Callers render at twice the target size, for instance 40x48 for a 20x24 lock, which keeps icons
// sharp on high-density screens.
void drawIcon(QPainter *p, const QString &path, const QSize &renderSize, const QRect &target)
{
    const QPixmap pm = svgPixmap(path, renderSize);
    if (!pm.isNull())
        p->drawPixmap(target, pm);
}

} // namespace

StudentDelegate::StudentDelegate(int mode, QObject *parent)
    : QStyledItemDelegate(parent), m_mode(mode)
{
}

StudentDelegate::~StudentDelegate() = default;

QString StudentDelegate::elideName(const QString &name)
{
    // Four characters are kept whole; "Alexander" becomes "Alex...". The length counts UTF-16
    // units, so a character outside the basic plane counts as two.
    if (name.length() <= 4)
        return name;
    return name.left(4) + QStringLiteral("...");
}

void StudentDelegate::setAvatarCacheEnabled(bool enabled)
{
    // The switch applies to the delegates of the whole process and to avatars only. Turning it off
    // bypasses the stored pictures without removing them.
    s_cacheEnabled = enabled;
}

bool StudentDelegate::avatarCacheEnabled()
{
    return s_cacheEnabled;
}

void StudentDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const KvMqtt::Student s = studentOf(index);
    const QRect r = option.rect;
    // In a 94 wide tile this is x 67 to 82 and y 58 to 73, the lower right corner of the 74 pixel
    // avatar, which ends at x 83 and y 73.
    const QRect checkRect(r.right() - 26, r.top() + 58, 16, 16);
    const QRect smallCheckRect(r.right() - 20, r.top() + 57, 13, 13);

    switch (m_mode) {
    case 0: {
        const QRect a(r.x() + 10, r.y(), 74, 74);
        drawAvatar(painter, a, s);
        // Drawing order matters: the dark disc covers the avatar, the lock lies on the disc, and
        // the red ring comes last so that it is not dimmed. The inner save and restore keep these
        // pens and brushes away from the name.
        if (s.locked) {
            painter->save();
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 0, 192));
            painter->drawEllipse(a);
            painter->restore();
            QRect lock(0, 0, 20, 24);
            lock.moveCenter(a.center());
            drawIcon(painter, kLockIcon, QSize(40, 48), lock);
        }
        if (s.checked) {
            painter->save();
            // two pixels: a hairline ring is hard to see from the front of a classroom
            painter->setPen(QPen(QColor(0xDB, 0x4C, 0x4C), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(a);
            painter->restore();
        }
        drawIcon(painter, s.checked ? kCheckIcon : kUncheckIcon, QSize(32, 32), checkRect);
        drawName(painter, QRect(r.x(), bottomOf(a) + 5, r.width(), 22), s.name, a.width());
        break;
    }
    case 1: {
        const QRect a(r.x(), r.y(), 115, 115);
        drawAvatar(painter, a, s);
        drawName(painter, QRect(r.x(), bottomOf(a) + 10, r.width(), 25), s.name, a.width());
        break;
    }
    case 2:
    case 3:
    case 5: {
        const QRect a(r.x(), r.y(), 70, 70);
        drawAvatar(painter, a, s);
        drawName(painter, QRect(r.x(), bottomOf(a) + 5, r.width(), 20), s.name, a.width());
        // Modes 2, 3 and 5 share one layout; mode 2 shows no check mark.
        if (m_mode != 2)
            drawIcon(painter, s.checked ? kCheckIcon : kUncheckIcon, QSize(26, 26), smallCheckRect);
        break;
    }
    case 4: {
        // The row is 46 high, so the 14 pixel box starts at 16 and is centred on 23, the same
        // height as the middle of the name's rectangle.
        drawIcon(painter, s.checked ? kVideoCheck : kVideoUncheck, QSize(28, 28),
                 QRect(r.left() + 14, r.top() + (r.height() - 14) / 2, 14, 14));
        drawName(painter, QRect(r.left() + 40, r.top() + 13, 100, 20), s.name, 100, false,
                 Qt::AlignLeft | Qt::AlignVCenter);
        break;
    }
    case 6: {
        const QRect a(r.x() + 5, r.y(), 65, 65);
        drawAvatar(painter, a, s);
        drawName(painter, QRect(r.x() + 5, bottomOf(a) + 5, r.width(), 20), s.name, a.width());
        break;
    }
    case 7: {
        const QRect a(r.x() + 10, r.y(), 74, 74);
        drawAvatar(painter, a, s);
        // The half opacity has to end before the name is drawn, or the name would be faded too.
        painter->save();
        painter->setBrush(Qt::black);
        painter->setOpacity(0.5);
        painter->drawEllipse(a);
        painter->restore();
        drawName(painter, QRect(r.x(), bottomOf(a) + 5, r.width(), 22), s.name, a.width());
        break;
    }
    default:
        break;
    }
    painter->restore();
}

// These sizes must hold what paint() draws. In mode 0 the name runs from 78 for 22 pixels and ends
// within 102; in mode 1 it starts at 124 and ends within 150. Change both places together.
QSize StudentDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    switch (m_mode) {
    case 0:
    case 7:
        return QSize(94, 102);
    case 1:
        return QSize(115, 150);
    case 2:
    case 3:
    case 5:
    case 6:
        return QSize(70, 95);
    case 4:
        return QSize(140, 46);
    default:
        return QSize();
    }
}

bool StudentDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    QStyledItemDelegate::editorEvent(event, model, option, index);
    if (!index.isValid())
        return false;
    KvMqtt::Student s = studentOf(index);

    // The delegate has to be created with the list view as its parent; with another parent, clicks
    // have no effect.
    auto *view = qobject_cast<QListView *>(parent());
    if (!view)
        return false;
    view->unsetCursor();

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }
    const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
    const QRect r = option.rect;
    if (!r.contains(pos))
        return false;
    // Presses, moves and double clicks are consumed without effect, and the release acts. A double
    // click brings two releases and so toggles twice, back to the first state.
    if (event->type() != QEvent::MouseButtonRelease)
        return true;

    // In mode 5 the check mark toggles and the rest of the tile reports a click. The rectangle
    // must stay equal to smallCheckRect in paint(), or the mark would not react where it is seen.
    if (m_mode == 5 && !QRect(r.right() - 20, r.top() + 57, 13, 13).contains(pos)) {
        emit clicked(s.uuid);
        return true;
    }

    // The student is a copy, so the new state has to go back through the model. The signal follows
    // the write, so a receiver that looks the student up in the model finds the new state.
    s.checked = !s.checked;
    model->setData(index, StudentVariant::wrap(s), Qt::DisplayRole);
    emit selectChanged(s.uuid);
    return true;
}
