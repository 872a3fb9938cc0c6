/* The other entry points of a stand-in for libcurl.so.4: present by name only, since a library
 * that the program refuses is never called beyond its version. Each fails if called at all. */
#define FAKE_ENTRY(name) \
  int name(void) { return 2; /* CURLE_FAILED_INIT */ }

FAKE_ENTRY(curl_global_init)
FAKE_ENTRY(curl_global_cleanup)
FAKE_ENTRY(curl_easy_init)
FAKE_ENTRY(curl_easy_cleanup)
FAKE_ENTRY(curl_easy_setopt)
FAKE_ENTRY(curl_easy_getinfo)
FAKE_ENTRY(curl_easy_pause)
FAKE_ENTRY(curl_multi_init)
FAKE_ENTRY(curl_multi_cleanup)
FAKE_ENTRY(curl_multi_add_handle)
FAKE_ENTRY(curl_multi_remove_handle)
FAKE_ENTRY(curl_multi_perform)
FAKE_ENTRY(curl_multi_info_read)
#ifndef FAKE_CURL_WITHOUT_MULTI_POLL
FAKE_ENTRY(curl_multi_poll)
#endif
FAKE_ENTRY(curl_slist_append)
FAKE_ENTRY(curl_slist_free_all)
FAKE_ENTRY(curl_url)
FAKE_ENTRY(curl_url_cleanup)
FAKE_ENTRY(curl_url_set)
FAKE_ENTRY(curl_url_get)
FAKE_ENTRY(curl_free)
