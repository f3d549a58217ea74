#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace catalogue {

// The offer's page on the trial centre's site, as "在网页中查看" opens it in the
// desktop's browser; nothing for an id that may not go into an address.
std::optional<QUrl> offer_page(const QString &productId);

// What is said instead when the id may not go into an address.
QString offer_page_refusal(const QString &productId);

} // namespace catalogue
