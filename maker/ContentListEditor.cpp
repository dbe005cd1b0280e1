/*
 * Builds a group box with a list widget on the left and a column of buttons on the right, and
 * keeps a focus order of the list followed by each button as it is added. Each item shows its text
 * through BuilderText but stores the original bytes under a user role. Items, CurrentText and
 * SetItems all go through those bytes, so a round trip gives back exactly what was loaded. Up,
 * Down and Remove act on the current item.
 */
#include "maker/ContentListEditor.h"

#include "forms/BuilderText.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TContentListEditor::TContentListEditor(const QString &title, const QString &objectPrefix, QWidget *parent)
    : QGroupBox(title, parent), m_list(new QListWidget(this)), m_buttons(new QVBoxLayout), m_objectPrefix(objectPrefix)
{
    m_list->setObjectName(objectPrefix + "List");
    m_list->setAccessibleName(title);
    m_focusOrder << m_list;
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(m_buttons);
}

QPushButton *TContentListEditor::AddButton(const QString &text, const QString &objectName,
                                           std::function<void()> onClick)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    // The accessible name drops '&', the mnemonic marker, so "&Up" is read out as "Up".
    button->setAccessibleName(QString(text).remove('&'));
    // onClick is moved into the lambda, so the function lives as long as the connection does.
    connect(button, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    m_buttons->addWidget(button);
    m_focusOrder << button;
    return button;
}

void TContentListEditor::AddMoveButtons(const QString &up, const QString &down, const QString &remove)
{
    m_buttons->addSpacing(8);
    AddButton(up, m_objectPrefix + "Up", [this] { Move(-1); });
    AddButton(down, m_objectPrefix + "Down", [this] { Move(1); });
    AddButton(remove, m_objectPrefix + "Remove", [this] { Remove(); });
    m_buttons->addStretch(1);
}

namespace {

// Where an item keeps its bytes: an item of a settings file made elsewhere
// may be in a code page that is no UTF-8, and goes back to it as it came.
constexpr int kBytesRole = Qt::UserRole;

} // namespace

void TContentListEditor::AddItem(const std::string &text, bool on)
{
    auto *item = new QListWidgetItem(forms::BuilderText(text), m_list);
    item->setData(kBytesRole, QByteArray::fromStdString(text));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    // Each added item becomes the current one, so Up, Down and Remove act on the newest item.
    m_list->setCurrentItem(item);
}

maker::ContentList TContentListEditor::Items() const
{
    maker::ContentList items;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        items.push_back({item->data(kBytesRole).toByteArray().toStdString(), item->checkState() == Qt::Checked});
    }
    return items;
}

std::string TContentListEditor::CurrentText() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(kBytesRole).toByteArray().toStdString() : std::string();
}

void TContentListEditor::SetItems(const maker::ContentList &items)
{
    m_list->clear();
    for (const maker::ContentItem &item : items)
        AddItem(item.text, item.on);
}

void TContentListEditor::Move(int step)
{
    const int row = m_list->currentRow();
    const int target = row + step;
    // Nothing moves when there is no current row or the item is at either end; for example, Up on
    // row 0 gives target -1 and stops.
    if (row < 0 || target < 0 || target >= m_list->count())
        return;
    QListWidgetItem *item = m_list->takeItem(row);
    m_list->insertItem(target, item);
    // Choosing the moved item again lets repeated presses keep moving the same item.
    m_list->setCurrentItem(item);
}

void TContentListEditor::Remove()
{
    delete m_list->currentItem();
}
