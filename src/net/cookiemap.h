#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

// Cookie name to cookie value, in the order in which each name first came.
// Storing a value under a name already present replaces the value in place.
class CookieMap
{
public:
    using Entry = QPair<QString, QString>;

    void insert(const QString &name, const QString &value)
    {
        const auto it = m_index.constFind(name);
        if (it != m_index.constEnd()) {
            m_entries[it.value()].second = value;
            return;
        }
        m_index.insert(name, m_entries.size());
        m_entries.append({name, value});
    }
    bool contains(const QString &name) const { return indexOf(name) >= 0; }
    QString value(const QString &name) const
    {
        const int i = indexOf(name);
        return i >= 0 ? m_entries.at(i).second : QString();
    }
    int size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QVector<Entry> &entries() const { return m_entries; }
    QVector<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QVector<Entry>::const_iterator end() const { return m_entries.cend(); }
    bool operator==(const CookieMap &o) const { return m_entries == o.m_entries; }
    bool operator!=(const CookieMap &o) const { return !(*this == o); }

private:
    int indexOf(const QString &name) const { return m_index.value(name, -1); }

    QVector<Entry> m_entries;
    QHash<QString, int> m_index; // name -> position in m_entries
};
