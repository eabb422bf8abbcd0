// Resource and control identifiers of the desktop program.
#pragma once

// Icons and bitmaps
#define IDI_PLENVOK 128
#define IDB_SPLASH 133
#define IDB_PARTNER_2 134
#define IDB_PARTNER_3 135
#define IDB_PARTNER_1 136
#define IDB_LOGO 138
#define IDB_MARK_THALVEX 140
#define IDB_MARK_KESTRAWN 141
#define IDB_MARK_FENWISP 250

// Dialog templates (property pages)
#define IDD_ENCODE 1728
#define IDD_DECODE 1729
#define IDD_ABOUT 1731
#define IDD_ACKNOWLEDGEMENTS 1733

// Controls every operation page has: hints, message list, Abort, progress
#define IDC_HINTS 1556
#define IDC_MESSAGES 1023
#define IDC_ABORT 1045
#define IDC_STAGE_BAR 1085
#define IDC_STAGE_PERCENT 1088
#define IDC_OVERALL_BAR 1181
#define IDC_OVERALL_PERCENT 1183
#define IDC_STATUS 1186

// Encode page
#define IDC_ENCODE_SOURCE 1001
#define IDC_ENCODE_SOURCE_BROWSE 1006
#define IDC_ENCODE_TARGET 1004
#define IDC_ENCODE_TARGET_BROWSE 1047
#define IDC_ENCODE_PATCH 1053
#define IDC_ENCODE_PATCH_BROWSE 1051
#define IDC_ENCODE_SOURCE_VERSION 1324
#define IDC_ENCODE_TARGET_VERSION 1452
#define IDC_ENCODE_ENGINE 1065
#define IDC_ENCODE_PRIORITY 1067
#define IDC_ENCODE_START 1000

// Decode page
#define IDC_DECODE_SOURCE 1008
#define IDC_DECODE_PATCH 1055
#define IDC_DECODE_TARGET 1016
#define IDC_DECODE_START 1018

// About page
#define IDC_ENCODER_VERSIONS 1021
#define IDC_DECODER_VERSIONS 1024
#define IDC_PARTNER_1 1194
#define IDC_PARTNER_2 1202
#define IDC_PARTNER_3 1300
#define IDC_PRODUCT_HEADING 1900

// Acknowledgements page
#define IDC_ACKNOWLEDGEMENT_TEXT 1061
#define IDC_MARK_FENWISP 142
#define IDC_MARK_THALVEX 143
#define IDC_MARK_KESTRAWN 1206

// Links of the information pages
#define IDC_LINK_INFO_MAIL 1040
#define IDC_LINK_SALES_MAIL 1038
#define IDC_LINK_WEB 1080
#define IDC_LINK_SUPPORT 1083

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
