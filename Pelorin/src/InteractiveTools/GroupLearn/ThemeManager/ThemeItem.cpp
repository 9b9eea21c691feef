/*
 * Implements one theme card: text, attachments and the groups that are to receive it. User
 * changes, whether typed, ticked or attached, end in sigThemeDataChanged, upon which the owner
 * reads the card again through themeData(). The group and file models are created when first
 * needed, so code that reads them has to allow for null. The card also keeps the size hint of its
 * list row in step with its own height. After construction, init() connects the controls and
 * setGroups() fills the group list.
 */
#include "ThemeItem.h"

#include "FileListDelegate.h"
#include "FileListModel.h"
#include "GroupLearnController.h"
#include "GroupSelectDelegate.h"
#include "GroupSelectListModel.h"
#include "PublicUtils.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidgetItem>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Rules with # select by object name, so renaming a widget in buildForm() takes its styling away.
const char *const kStyle =
    "#contextWgt{background-color:#FFFFFF;border-radius:4px;margin:10px 10px 0px 10px;}"
    "QTextEdit{padding-left:5px;padding-right:5px;border:none;}"
    "QListView{border:none;background-color:#FFFFFF;}"
    "#themeLabel{font-size:16px;font-weight:400;color:#333333;}"
    "QLabel{font-size:14px;font-weight:400;color:#333333;}"
    "#line{border:none;background-color:#E0E0E0;}"
    "#addFileIconWgt{border:none;border-image:url(:/ToolbarImage/res/accessory.svg);}"
    "#deleteThemeBtn{border:none;background:transparent;image:url(:/ToolbarImage/res/removeFile.svg);}"
    "QCheckBox{spacing:5px;font-size:14px;font-weight:400;color:#333333;}"
    "QCheckBox::indicator{width:13px;height:13px;}"
    "QCheckBox::indicator:unchecked{image:url(:/ToolbarImage/res/redCheckBoxUp.svg);}"
    "QCheckBox::indicator:checked{image:url(:/ToolbarImage/res/redCheckBoxDown.svg);}";

// The position in the list is the number itself, from 0 to 10; title() relies on this.
const QStringList kNumerals{QString(),       QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                            QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("七"),
                            QStringLiteral("八"), QStringLiteral("九"), QStringLiteral("十")};

} // namespace

// The row is kept only so that fitListItem() can update its size hint.
ThemeItem::ThemeItem(QListWidgetItem *item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
{
    buildForm();
}

// Creates and lays out the widgets without connecting anything; init() does that.
void ThemeItem::buildForm()
{
    setObjectName(QStringLiteral("ThemeItem"));
    resize(348, 343);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setStyleSheet(QString::fromUtf8(kStyle));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *titleWgt = new QWidget(this);
    titleWgt->setObjectName(QStringLiteral("titleWgt"));
    auto *titleLayout = new QHBoxLayout(titleWgt);
    titleLayout->setContentsMargins(10, 0, 0, 0);
    themeLabel = new QLabel(title(0), titleWgt);
    themeLabel->setObjectName(QStringLiteral("themeLabel"));
    titleLayout->addWidget(themeLabel);
    titleLayout->addStretch();
    layout->addWidget(titleWgt);

    auto *contextWgt = new QWidget(this);
    contextWgt->setObjectName(QStringLiteral("contextWgt"));
    contextWgt->setAttribute(Qt::WA_StyledBackground);
    auto *context = new QVBoxLayout(contextWgt);
    context->setSpacing(0);
    context->setContentsMargins(0, 0, 0, 0);

    auto *removeWgt = new QWidget(contextWgt);
    removeWgt->setObjectName(QStringLiteral("removeWgt"));
    removeWgt->setFixedHeight(20);
    auto *removeLayout = new QHBoxLayout(removeWgt);
    removeLayout->setContentsMargins(0, 0, 0, 0);
    removeLayout->addStretch();
    deleteThemeBtn = new QPushButton(removeWgt);
    deleteThemeBtn->setObjectName(QStringLiteral("deleteThemeBtn"));
    deleteThemeBtn->setFixedSize(20, 20);
    deleteThemeBtn->setCursor(Qt::PointingHandCursor);
    removeLayout->addWidget(deleteThemeBtn);
    context->addWidget(removeWgt);

    auto *body = new QWidget(contextWgt);
    body->setObjectName(QStringLiteral("widget_2"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(10, 0, 10, 0);
    textEdit = new QTextEdit(body);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setFixedHeight(100);
    // Pasted text loses its formatting, so what is shown matches the plain text that is sent.
    textEdit->setAcceptRichText(false);
    textEdit->setPlaceholderText(tr("Enter the theme"));
    listView = new QListView(body);
    listView->setObjectName(QStringLiteral("listView"));
    // This fixed height is what the card grows by with the first attachment and shrinks by when
    // the last one goes.
    listView->setFixedHeight(140);
    listView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView->setFlow(QListView::LeftToRight);
    listView->setResizeMode(QListView::Adjust);
    listView->setSpacing(0);
    listView->setViewMode(QListView::ListMode);
    listView->setWordWrap(false);
    bodyLayout->addWidget(textEdit);
    bodyLayout->addWidget(listView);
    context->addWidget(body);

    auto *footer = new QWidget(contextWgt);
    footer->setObjectName(QStringLiteral("widget"));
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    auto *line = new QFrame(footer);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedHeight(1);
    footerLayout->addWidget(line);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(43);
    tools->setContentsMargins(9, 6, 9, 6);
    auto *label = new QLabel(tr("Send to groups"), footer);
    label->setObjectName(QStringLiteral("label"));
    selectAllCheckBox = new QCheckBox(tr("Select all"), footer);
    selectAllCheckBox->setObjectName(QStringLiteral("selectAllCheckBox"));
    selectAllCheckBox->setCursor(Qt::PointingHandCursor);
    addFileWgt = new QWidget(footer);
    addFileWgt->setObjectName(QStringLiteral("addFileWgt"));
    addFileWgt->setCursor(Qt::PointingHandCursor);
    auto *addLayout = new QHBoxLayout(addFileWgt);
    addLayout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QWidget(addFileWgt);
    icon->setObjectName(QStringLiteral("addFileIconWgt"));
    icon->setFixedSize(14, 14);
    // Needed for a plain QWidget to paint the image set for it in the style sheet.
    icon->setAttribute(Qt::WA_StyledBackground);
    auto *addTip = new QLabel(tr("Add attachments"), addFileWgt);
    addTip->setObjectName(QStringLiteral("addFileTipLabel"));
    addLayout->addWidget(icon);
    addLayout->addWidget(addTip);
    tools->addWidget(label);
    tools->addWidget(selectAllCheckBox);
    tools->addStretch();
    tools->addWidget(addFileWgt);
    footerLayout->addLayout(tools);
    listView_2 = new QListView(footer);
    listView_2->setObjectName(QStringLiteral("listView_2"));
    // A placeholder until setGroups() works out the real height from the rows.
    listView_2->setMinimumHeight(1);
    listView_2->setMouseTracking(true);
    listView_2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView_2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView_2->setMovement(QListView::Static);
    listView_2->setResizeMode(QListView::Adjust);
    listView_2->setSpacing(0);
    listView_2->setViewMode(QListView::IconMode);
    listView_2->setWordWrap(true);
    footerLayout->addWidget(listView_2);
    context->addWidget(footer);
    layout->addWidget(contextWgt);
}

// Call once, before the card is used.
void ThemeItem::init()
{
    // addFileWgt is a plain widget without a clicked signal, so eventFilter() watches for the
    // mouse release.
    addFileWgt->installEventFilter(this);
    listView->hide();
    listView->verticalScrollBar()->setSingleStep(5);
    listView_2->verticalScrollBar()->setSingleStep(5);
    QFont font = textEdit->font();
    font.setPixelSize(16);
    textEdit->setFont(font);
    textEdit->setWordWrapMode(QTextOption::WrapAnywhere);
    connect(deleteThemeBtn, &QPushButton::clicked, this, &ThemeItem::sigItemDelete);
    // Bound to clicked, which only the user causes. The setChecked() in setGroups() does not emit
    // it, so ticking single groups cannot come back here and change all of them.
    connect(selectAllCheckBox, &QCheckBox::clicked, this, [this] {
        if (m_groups)
            m_groups->setAllChecked(selectAllCheckBox->isChecked());
    });
    connect(textEdit, &QTextEdit::textChanged, this, &ThemeItem::applyTextRule);
}

// Builds the Chinese numeral for a zero-based index. Index 0 gives 一; index 9 is number 10, with
// one ten and no units, and gives 十; index 10 gives 十一; index 23 is number 24 and gives 二十四. A
// single ten is written without 一 in front, hence the separate tests for more than one and more
// than zero.
QString ThemeItem::title(int index)
{
    const int n = index + 1;
    const int tens = n / 10;
    const int units = n % 10;
    QString numeral;
    if (tens > 1)
        numeral += kNumerals.value(tens);
    if (tens > 0)
        numeral += kNumerals.at(10);
    numeral += kNumerals.value(units);
    return QStringLiteral("主题") + numeral;
}

// The index also decides the title and the id that themeData() reports, so the owner has to set it
// again whenever cards move up.
void ThemeItem::setIndex(int index, bool deletable)
{
    m_index = index;
    themeLabel->setText(title(index));
    deleteThemeBtn->setVisible(deletable);
}

// Drops unprintable characters, line breaks among them, and cuts the rest to maxTextLength. A
// correction triggers textChanged again, so the change signal is sent only by the pass that finds
// the text already in order, once per edit.
void ThemeItem::applyTextRule()
{
    const QString text = textEdit->toPlainText();
    QString printable;
    printable.reserve(text.size());
    for (const QChar c : text) {
        if (c.isPrint())
            printable += c;
    }
    // Setting the text runs the rule again, which then changes nothing.
    if (printable.size() > maxTextLength)
        textEdit->setPlainText(printable.left(maxTextLength));
    else if (printable.size() != text.size())
        textEdit->setPlainText(printable);
    else
        emit sigThemeDataChanged();
}

// May be called again with another list; model, delegate and connection are made only the first
// time.
void ThemeItem::setGroups(const QList<GroupLearn::ClassGroupSelectStatus> &list)
{
    if (!m_groups) {
        m_groups = new GroupSelectListModel(this);
        listView_2->setModel(m_groups);
        listView_2->setItemDelegate(new GroupSelectDelegate(listView_2));
        connect(m_groups, &QAbstractItemModel::dataChanged, this, [this] {
            // Keeps the box in step with the rows: it is ticked only while the model reports all
            // groups as checked.
            selectAllCheckBox->setChecked(m_groups->allChecked());
            emit sigThemeDataChanged();
        });
    }
    m_groups->setList(list);
    int height = 0;
    QStyleOptionViewItem option;
    option.initFrom(listView_2);
    option.rect = QRect(0, 0, listView_2->width(), 0);
    // The view has no scroll bars, so it is made as tall as all its rows: hints of 40 and 60 give
    // a height of 100. An empty list still gets 1.
    for (int row = 0; row < m_groups->rowCount(); ++row)
        height += listView_2->itemDelegate()->sizeHint(option, m_groups->index(row)).height();
    listView_2->setFixedHeight(qMax(1, height));
    adjustSize();
    // adjustSize() has changed the card, and the list row does not follow by itself.
    fitListItem();
}

// Fills both arguments from the card's present state; nothing is cached. Before setGroups() the
// group list comes back empty.
void ThemeItem::themeData(GroupLearn::ThemeInfo &theme, QList<GroupLearn::ClassGroupInfo> &groups) const
{
    // The id is a single character whose code is the card's index. It is unique among the cards of
    // one send, which is enough to match an upload to its theme.
    theme.themeId = QString(QChar(ushort(m_index)));
    theme.themeName = themeLabel->text();
    theme.themeContent = textEdit->toPlainText();
    theme.files = files();
    groups = m_groups ? m_groups->selectedGroups() : QList<GroupLearn::ClassGroupInfo>();
}

// Empty until the first file is added, since m_files does not exist before that.
QStringList ThemeItem::files() const
{
    return m_files ? m_files->filePaths() : QStringList();
}

// Treats a mouse release on addFileWgt as a click and passes other events on. A full card shows
// the tip and consumes the event without opening the file dialog.
bool ThemeItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != addFileWgt || event->type() != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    if (files().size() >= maxFiles) {
        PublicUtils::showFloatTips(QObject::tr("you can choose up to 10 files"), 3000, nullptr);
        return true;
    }
    const QStringList chosen = PublicUtils::selectFiles(
        nullptr, QObject::tr("select files"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QStringLiteral("*.JPG *.JPEG *.PNG *.BMP *.MP4 *.MP3 *.MOV *.txt *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.PDF"));
    // An empty list means that nothing was chosen, and the card stays as it is.
    if (!chosen.isEmpty())
        addFiles(chosen);
    return QWidget::eventFilter(watched, event);
}

// Adds the chosen files that are not yet on the card. A batch that takes the total above maxBytes
// is refused as a whole, whereas one with too many files is cut to the number that still fits.
void ThemeItem::addFiles(const QStringList &chosen)
{
    if (!m_files) {
        m_files = new FileListModel(listView, this);
        auto *delegate = new FileListDelegate(1, listView);
        listView->setModel(m_files);
        listView->setItemDelegate(delegate);
        connect(delegate, &FileListDelegate::sigRemoveFile, this, &ThemeItem::removeFile);
        connect(delegate, &FileListDelegate::sigOpenFile, this, &ThemeItem::slotOpenFile);
    }
    // Taken before anything is added; further down it also tells whether this is the first batch.
    const QStringList existing = files();
    QStringList fresh;
    for (const QString &path : chosen) {
        // The second test catches a path that occurs twice within the same choice.
        if (!existing.contains(path) && !fresh.contains(path))
            fresh << path;
    }
    // Measured over the whole batch, before it is cut to the file limit.
    if (PublicUtils::filesSize(fresh + existing) > maxBytes) {
        PublicUtils::showFloatTips(tr("Files may not exceed 200M"), 3000, nullptr);
        return;
    }
    if (fresh.size() + existing.size() > maxFiles) {
        PublicUtils::showFloatTips(QObject::tr("you can choose up to 10 files"), 3000, nullptr);
        // Keeps the first files in the order they were chosen: with room for two, a batch of five
        // adds its first two.
        fresh = fresh.mid(0, maxFiles - existing.size());
    }
    // Happens when all chosen files were on the card already.
    if (fresh.isEmpty())
        return;
    m_files->addItems(fresh);
    listView->show();
    // Only the first batch makes the list appear, so only then does the card have to grow.
    if (existing.isEmpty())
        resize(width(), height() + listView->height());
    fitListItem();
    emit sigThemeDataChanged();
}

// Reached through the delegate that addFiles() creates together with m_files, so the model exists
// here. Removing the last file undoes the growth made for the first batch.
void ThemeItem::removeFile(const QString &path)
{
    m_files->removeItem(path);
    if (m_files->rowCount() == 0) {
        listView->hide();
        resize(width(), height() - listView->height());
        fitListItem();
    }
    emit sigThemeDataChanged();
}

// The list widget lays out a row by the item's size hint and not by the card's own size, so this
// has to follow each change of height.
void ThemeItem::fitListItem()
{
    if (m_item)
        m_item->setSizeHint(size());
}

void ThemeItem::slotOpenFile(QString strFilePath)
{
    GroupLearnController::instance()->openFile(strFilePath, this);
}
