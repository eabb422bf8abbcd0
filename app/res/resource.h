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
#define IDD_ABOUT 1731
#define IDD_ACKNOWLEDGEMENTS 1733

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
