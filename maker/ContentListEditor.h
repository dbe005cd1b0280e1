// One content list of the maker's window: its items, each with a check box
// that switches it on or off, the buttons that add to it, and Up, Down and
// Remove.
#pragma once

#include "maker/logic/MakerRules.h"

#include <QGroupBox>
#include <functional>

class QListWidget;
class QPushButton;
class QVBoxLayout;

class TContentListEditor : public QGroupBox {
    Q_OBJECT
public:
    // objectPrefix names the list and its buttons for tests and assistive tools.
    TContentListEditor(const QString &title, const QString &objectPrefix, QWidget *parent = nullptr);

    // A button that adds to the list: onClick adds through AddItem.
    QPushButton *AddButton(const QString &text, const QString &objectName, std::function<void()> onClick);
    // Up, Down and Remove, after the add buttons; their texts carry the mnemonics.
    void AddMoveButtons(const QString &up, const QString &down, const QString &remove);

    void AddItem(const std::string &text, bool on = true);
    maker::ContentList Items() const;
    // The chosen item's text, as Items gives it; empty when none is chosen.
    std::string CurrentText() const;
    void SetItems(const maker::ContentList &items);

    QListWidget *List() const { return m_list; }
    // The list, then its buttons: the order Tab goes through them.
    QList<QWidget *> FocusOrder() const { return m_focusOrder; }

private:
    void Move(int step);
    void Remove();

    QListWidget *m_list;
    QVBoxLayout *m_buttons;
    QString m_objectPrefix;
    QList<QWidget *> m_focusOrder;
};
