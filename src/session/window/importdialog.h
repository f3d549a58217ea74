#pragma once

#include "session/browserimport.h"

#include <QDialog>
#include <QPointer>
#include <QVector>

class ImportWorker;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "从浏览器导入登陆": the browsers' profiles found on this machine, what each
// holds of the platform's session, and a button that imports the chosen one
// into cookie.txt. Profiles are found and read, and the import made, on a
// worker thread: the dialog stays responsive however long a store takes, and
// shows which profile is being read. Profiles without a session, and those
// that could not be read (with the reason), are shown greyed. A failure is
// shown in the dialog as one line, and the dialog stays open; after an
// import it closes as accepted. "取消" stops what is under way (an import
// stopped writes nothing) and closes the dialog.
class ImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportDialog(QWidget *parent = nullptr);
    ~ImportDialog() override;

    // Looks for the profiles again (after logging in in a browser, say).
    void refresh();
    // Imports the selected profile.
    void import_selected();
    // Stops what is under way and closes the dialog.
    void reject() override;

    QTreeWidget *list() const { return m_list; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString failure() const;
    // Whether profiles are being read or an import is under way.
    bool busy() const;

signals:
    // One line for the main window's log.
    void message(const QString &text);
    // The worker has ended: every profile read, or the import over.
    void idle();

private:
    void listed(const QVector<browsercookies::Profile> &profiles);
    void looking_at(int index);
    void looked(int index, const browserimport::Found &found);
    void imported(const browserimport::Imported &result);
    void worker_ended();
    void start(ImportWorker *worker);
    void stop_worker();
    void show_row(int index);
    void selection_changed();
    void fail(const QString &line);

    QVector<browserimport::Found> m_found;
    QVector<bool> m_read; // which of m_found have been read
    QPointer<ImportWorker> m_worker;
    bool m_importing = false;
    int m_importIndex = -1;
    QTreeWidget *m_list;
    QLabel *m_failure;
    QPushButton *m_import;
    QPushButton *m_again;
    QPushButton *m_cancel;
};
