#pragma once

#include "catalogue/offerrow.h"

#include <QCommandLineOption>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace cli {

struct Context;

// What fetch and apply share: which categories to fetch, the keyword filters
// and the sort order, and the fetch itself with the window's rules (offers
// applied for left out, an offer found twice listed once, then the filters
// and the sort of config.ini unless the options give others).
class Selection
{
public:
    Selection();

    QList<QCommandLineOption> options() const;
    bool read(const QCommandLineParser &parser, QString *error);

    QStringList queries() const { return m_queries; }

    // Fetches and arranges the list into `offers`; returns the exit status,
    // having said what failed.
    int fetch(Context &context, OfferList *offers) const;

    // The help's lines on the sort orders and category names.
    static QString help_notes();

private:
    QCommandLineOption m_categoryOption;
    QCommandLineOption m_allOption;
    QCommandLineOption m_keepOption;
    QCommandLineOption m_excludeOption;
    QCommandLineOption m_sortOption;

    QStringList m_queries;
    std::optional<QStringList> m_keep;
    std::optional<QStringList> m_drop;
    std::optional<int> m_sortId;
};

// Says a failure and gives its exit status: 1 when the account check then
// finds the session expired (or there is none), 2 otherwise.
int failed(Context &context, const QString &line);

} // namespace cli
