<?php
// SabreDAV over a local folder, for PHP's built-in server (php -S ... sabredav_server.php):
// the tree below /dav/, Basic authentication with one user and a file of locks. Started by
// start-interop.sh, which passes everything in the environment. Below /nc/ the same server
// serves a second tree as Nextcloud would for files' modification times
// (sabredav_nextcloud_plugin.php).

require_once 'Sabre/autoload.php';
require_once __DIR__ . '/nextcloud_plugin.php';

class OneUserBasic extends Sabre\DAV\Auth\Backend\AbstractBasic
{
    protected function validateUserPass($user, $password)
    {
        return hash_equals(getenv('SABREDAV_USER'), (string) $user) &&
            hash_equals(getenv('SABREDAV_PASSWORD'), (string) $password);
    }
}

$nextcloudLike = strncmp($_SERVER['REQUEST_URI'], '/nc/', 4) === 0;
$server = new Sabre\DAV\Server(new Sabre\DAV\FS\Directory(
    getenv($nextcloudLike ? 'SABREDAV_NC_ROOT' : 'SABREDAV_ROOT')));
$server->setBaseUri($nextcloudLike ? '/nc/' : '/dav/');
if ($nextcloudLike)
    $server->addPlugin(new NextcloudLikePlugin());
$server->addPlugin(new Sabre\DAV\Auth\Plugin(new OneUserBasic(), getenv('SABREDAV_REALM')));
$server->addPlugin(new Sabre\DAV\Locks\Plugin(
    new Sabre\DAV\Locks\Backend\File(getenv('SABREDAV_LOCKS'))));
$server->exec();

// One line per request on the server's standard error (the log of the start script), as
// the other servers' access logs: method, path, status and the request's Content-Length.
file_put_contents('php://stderr', sprintf("%s %s \"%s\" %d length=%s destination=\"%s\"\n",
    gmdate('Y-m-d\TH:i:s'), $_SERVER['REQUEST_METHOD'], rawurldecode(strtok($_SERVER['REQUEST_URI'], '?')),
    http_response_code(), $_SERVER['CONTENT_LENGTH'] ?? '-', $_SERVER['HTTP_DESTINATION'] ?? '-'));
