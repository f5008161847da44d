// HTTP client: libcurl bound at run time into a function set, the shared
// transfer handle, and the write callbacks that collect a response.
#pragma once
#include "web/npwebstate.h"
#include <cstddef>
#include <cstdio>

struct NPdata;


void npCurlInit(NPdata* dataRef);
// Binds the library by file name through curl->os's function set (the
// system's loader when there is none); 0, or -1 with the client left off.
int npCurlInitLibrary(NPcurl* curl, const char* libName);
NPcurlFuncSet* npCurlNewFuncSet(NPcurl* curl);
int npCurlHook(NPcurl* curl, void* library);

// False, with a message, when url does not fit the URL field.
bool npCurlSetURL(NPcurl* curl, const char* url);
void npCurlSetWriteFunction(NPcurl* curl, NPcurlWriteFn callback);
void npCurlSetWriteData(NPcurl* curl, void* data);
void npCurlSetUserAgent(NPcurl* curl, const char* agent);
int npCURL_easyPerform(NPcurl* curl);
int npCurlFetch(NPcurl* curl, const char* url, void* data);

// One HTTP(S) GET on handle (the shared one when null) into buffer, with
// the timeouts and protocol limits set and redirects followed only on the
// same scheme, host and port. 0 when a response arrived (its status is in
// curl->status), -1 with a message in err otherwise.
int npCurlGet(NPcurl* curl, void* handle, const char* url, NPcurlBuffer* buffer, char* err, size_t errSize);

size_t npCurlWriteBuffer(char* bytes, size_t size, size_t count, void* buffer);
size_t npCurlWriteFile(char* bytes, size_t size, size_t count, void* file);
void npCurlBufferReset(NPcurlBuffer* buffer);
void npCurlBufferFree(NPcurlBuffer* buffer);

// The scheme, host and port of url ("https://host:port"), as its length;
// 0 for an address that is not http or https.
size_t npCurlOriginLength(const char* url);
