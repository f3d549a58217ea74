#pragma once

#include <QObject>

// While the GUI thread waits for an answer (the account check), the windows
// keep painting but take no user input: clicks and keys made meanwhile are
// dropped, not replayed once the wait is over, and the cursor shows that the
// program is busy. Lives for the length of the wait.
class BusyWait : public QObject
{
    Q_OBJECT

public:
    BusyWait();
    ~BusyWait() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
