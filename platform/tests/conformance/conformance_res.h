/* Ids of the conformance tables' own resources (conformance.rc). */
#pragma once
#define IDS_CONF_FIRST 100
#define IDS_CONF_SECOND 101
#define IDS_CONF_BLOCK_END 111
