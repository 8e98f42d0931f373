#pragma once

#include "catalogue/ui/CataloguePage.h"

// The three catalogue pages: goods (name search, title sorting), operators (title sorting, the
// PIN masked in the grid) and packing tasks (stored order only).
CataloguePageDescription goodsPageDescription();
CataloguePageDescription operatorsPageDescription();
CataloguePageDescription tasksPageDescription();

inline CataloguePage *makeGoodsPage(PageHost *host)
{
    return new CataloguePage(host, goodsPageDescription());
}
inline CataloguePage *makeOperatorsPage(PageHost *host)
{
    return new CataloguePage(host, operatorsPageDescription());
}
inline CataloguePage *makeTasksPage(PageHost *host)
{
    return new CataloguePage(host, tasksPageDescription());
}
