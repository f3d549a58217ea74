#pragma once

#include "session/browserimport.h"

#include <QDialog>
#include <QVector>

class QLabel;
class QPushButton;
class QTreeWidget;

// "从浏览器导入登陆": the browsers' profiles found on this machine, what each
// holds of the platform's session, and a button that imports the chosen one
// into cookie.txt. Profiles without a session are shown greyed. A failure is
// shown in the dialog as one line, and the dialog stays open; after an
// import it closes as accepted.
class ImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportDialog(QWidget *parent = nullptr);

    // Looks for the profiles again (after logging in in a browser, say).
    void refresh();
    // Imports the selected profile.
    void import_selected();

    QTreeWidget *list() const { return m_list; }
    QPushButton *importButton() const { return m_import; }
    QString failure() const;

signals:
    // One line for the main window's log.
    void message(const QString &text);

private:
    void selection_changed();
    void fail(const QString &line);

    QVector<browserimport::Found> m_found;
    QTreeWidget *m_list;
    QLabel *m_failure;
    QPushButton *m_import;
};
