/*
 * Builds the address of an offer's page from its product id once gateway::is_product_id accepts
 * the id, or the text shown when it does not.
 */
#include "catalogue/offerpage.h"

#include "apply/gateway.h"
#include "platform.h"
#include "textdisplay.h"

namespace catalogue {

std::optional<QUrl> offer_page(const QString &productId)
{
    if (!gateway::is_product_id(productId))
        return std::nullopt;
    QUrl page(platform::TRIAL_BASE() + QStringLiteral("/item.htm"));
    // The id is percent-encoded before it goes into the query.
    page.setQuery(QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(productId)));
    return page;
}

QString offer_page_refusal(const QString &productId)
{
    return QStringLiteral("无法打开商品页面：商品 id“%1”无效，只能由字母和数字组成")
        .arg(textdisplay::shown_name(productId));
}

} // namespace catalogue
