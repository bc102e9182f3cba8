#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** Every address the online code reaches, and the time and size limits of its requests.

    The built-in addresses are build settings (see online/CMakeLists.txt); the limits are the
    product's. One process-wide record is in force: get() returns a copy, set() replaces it (tests
    point it at a local server and shorten the limits). Replacing it also forgets the site
    addresses that OnlineUtils cached from the previous record. Safe on any thread. */
struct OnlineConfig
{
    juce::StringArray probeSites;       ///< the connectivity probe's four sites, tried in order
    juce::String updateSiteRoot;        ///< the update document's folder, ending in "/"
    juce::StringArray siteCandidates;   ///< candidate roots of the maker's site (no trailing "/")
    juce::String fallbackSiteRoot;      ///< the maker's site root when no candidate answers
    juce::String dealsUrl;              ///< the deals document

    /** A PEM file of further certificate authorities to trust (the tests trust their own server
        with it); empty for the system's alone. Certificates and host names are always checked. */
    juce::String certificateAuthorities;

    int probeTimeoutMs = 2000;              ///< per probe site, connection and answer
    int siteCandidateTimeoutMs = 1000;      ///< per discovery candidate
    int updateConnectTimeoutMs = 10000;     ///< the update document's connection
    int updateDeadlineMs = 15000;           ///< the whole update request
    int updateEvaluationDelayMs = 1000;     ///< from the answer to its evaluation
    juce::int64 updateMaxBytes = 64 * 1024; ///< the update document's largest accepted body
    int dealsTimeoutMs = 5000;              ///< the deals document's connection
    int dealsDeadlineMs = 15000;            ///< the whole deals request
    juce::int64 dealsMaxBytes = 256 * 1024;
    int thumbnailTimeoutMs = 5000;
    int thumbnailDeadlineMs = 20000;
    juce::int64 thumbnailMaxBytes = 4 * 1024 * 1024;
    int downloadConnectTimeoutMs = 10000;
    int downloadDeadlineMs = 30 * 60 * 1000;
    juce::int64 downloadMaxBytes = 512 * 1024 * 1024;

    /** The record as built: the build's addresses and the product's limits. */
    static OnlineConfig builtIn();

    static OnlineConfig get();
    static void set (const OnlineConfig& config);

    /** The update document's address: the root, the product name with "_" for blanks, ".json". */
    juce::String getUpdateDocumentUrl() const;
};
} // namespace cmn
