// The compiled parts of Boost.JSON and Boost.URL: Debian has no MinGW build of them.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
