<?php
// What Nextcloud and ownCloud do with files' modification times, as a SabreDAV 1.8 server
// plugin, for the "Nextcloud-like" tree of sabredav_server.php (/nc/):
//   - a PUT with the header X-OC-Mtime (Unix seconds) gives the stored file that time and
//     answers "X-OC-MTime: accepted";
//   - a PROPPATCH of {DAV:}lastmodified (Unix seconds) sets the time, 200 in its propstat;
//     a value that is no such number is refused with 400, as Nextcloud's MtimeSanitizer does.
// The quota properties (quota-available-bytes, quota-used-bytes) come from SabreDAV's own
// FS\Directory already.

class NextcloudLikePlugin extends Sabre\DAV\ServerPlugin
{
    private $server;

    public function initialize(Sabre\DAV\Server $server)
    {
        $this->server = $server;
        $server->subscribeEvent('afterWriteContent', array($this, 'afterPut'));
        $server->subscribeEvent('afterCreateFile', array($this, 'afterPut'));
        $server->subscribeEvent('updateProperties', array($this, 'updateProperties'));
    }

    public function getPluginName()
    {
        return 'nextcloud-like';
    }

    // Nextcloud refuses times within the first day of 1970 and anything not a number.
    private static function unixSeconds($value)
    {
        if (!is_string($value) || !preg_match('/^\s*\d+\s*$/', $value))
            return null;
        $seconds = (int) trim($value);
        return $seconds > 86400 ? $seconds : null;
    }

    // The file behind a node of FS\Node (its path is protected).
    private static function pathOf($node)
    {
        return (function () { return $this->path; })->call($node);
    }

    public function afterPut($uri, $node)
    {
        $seconds = self::unixSeconds($this->server->httpRequest->getHeader('X-OC-Mtime'));
        if ($seconds === null)
            return;
        $node = $this->server->tree->getNodeForPath($uri);
        if (touch(self::pathOf($node), $seconds)) {
            clearstatcache();
            $this->server->httpResponse->setHeader('X-OC-MTime', 'accepted');
        }
    }

    public function updateProperties(&$remaining, &$result, $node)
    {
        $name = '{DAV:}lastmodified';
        if (!array_key_exists($name, $remaining))
            return true;
        $seconds = self::unixSeconds($remaining[$name]);
        unset($remaining[$name]);
        if ($seconds !== null && touch(self::pathOf($node), $seconds)) {
            clearstatcache();
            $result[200][$name] = null;
        } else {
            $result[400][$name] = null;
        }
        return true;
    }
}
