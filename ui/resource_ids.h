// Ids that the resource script and the C++ code share. Plain macros, because
// the resource compiler reads only the preprocessor's part of a header.
#pragma once

#define IDD_PICKER 100
#define IDC_PICKER_LIST 3001
#define IDC_PICKER_HEADING 3002
#define IDC_PICKER_FILTER 3003
#define IDC_PICKER_FILTER_LABEL 3004
#define IDC_PICKER_NOTE 3005
