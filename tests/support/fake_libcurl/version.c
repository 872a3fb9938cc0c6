/* The version of a stand-in for libcurl.so.4 (see CMakeLists.txt beside this file). */
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

static curl_version_info_data fake_version = {
    .age = CURLVERSION_NOW,
    .version = FAKE_CURL_VERSION_TEXT,
    .version_num = FAKE_CURL_VERSION_NUM,
};

curl_version_info_data* curl_version_info(CURLversion stamp) {
  (void)stamp;
  return &fake_version;
}
