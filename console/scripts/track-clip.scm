;; Tracks a video file off line, cuts the event out of it, cleans the
;; polygons up, finds the models and lists the events, as the interactive
;; program's Capture, Models and Events commands do (build/examples/road
;; lists the same events for the clip).  Run from the top of the house:
;;   build/console/caldrakit console/scripts/track-clip.scm
(define clip "build/examples/lift-block.Jpeg")
(define (vector-map f v) (list->vector (map f (vector->list v))))

;; What the programs set at start-up, before any event is evaluated: the
;; tolerance of the Allen relations, the half-width of the averaging window
;; and the event definitions.
(set! *fuzz* 0)
(set! *delta* 2)
(set! *event-definition-set-name* "default")

;; The clip played into the frame store's 1,000 slots and the colour and
;; motion tracker as the grabber plays it into the Capture command: each
;; frame once, then the last one held still; hull polygons, the program's
;; thresholds.
(define slots 1000)
(meteor-capture-video-file clip "Jpeg" slots #t 24 60 4 200 8)

;; The capture's waits, one frame a poll: motion in at least 2 of the last
;; 3 frames starts the event, motion in at most 1 of the last 15 ends it;
;; the event runs from the start to 18 frames before the end, and a stretch
;; of fewer than 11 frames is no event.
(define (moving last window)
  (let count ((k 0) (n 0))
    (cond ((= k window) n)
          ((and (>= (- last k) 0) (get-motion? (- last k))) (count (+ k 1) (+ n 1)))
          (else (count (+ k 1) n)))))
(define (wait-until decided? window from)
  (let poll ((current from))
    (cond ((>= current slots) (panic "No event of ~a starts and comes to rest within ~a frames" clip slots))
          ((and (>= (- current from) window) (decided? (moving current window))) current)
          (else (poll (+ current 1))))))
(define (event-stretch from)
  (let* ((start (wait-until (lambda (n) (>= n 2)) 3 from))
         (rest (wait-until (lambda (n) (<= n 1)) 15 start)))
    (if (>= (- rest 18 start) 11) (list start (- rest 18)) (event-stretch rest))))
(define stretch (event-stretch -1))
(define start (first stretch))

;; Clean-up: convex hulls, then one object order over the whole movie.
(define hulls (convex-hull-of-polygon-movie (get-polygon-movie start (second stretch))))
(set! *polygon-movie*
      (polygon-correspondence (vector-map (lambda (frame) (map vector->list (vector->list frame))) hulls)
                              5 1. 1. 1. 0.15))

;; Each object's colour: the tracker's most frequent colour code of it over
;; the frames where its polygon is one the tracker found.
(define (codes-of object)
  (let frame ((f 0) (codes '()))
    (if (= f (vector-length hulls))
        (reverse codes)
        (let ((polygon (list-ref (vector-ref *polygon-movie* f) object))
              (found (vector-ref hulls f)))
          (let find ((j 0))
            (cond ((= j (vector-length found)) (frame (+ f 1) codes))
                  ((equal? polygon (vector-ref found j))
                   (frame (+ f 1) (cons (get-object-colour (+ start f) j) codes)))
                  (else (find (+ j 1)))))))))
(set! *colours*
      (list->vector (map (lambda (object) (vector-ref '#(moving red green blue yellow) (mode (codes-of object))))
                         (objects))))

;; The models: the minimal stable models of each frame, then one a frame.
(set! *kinematic-models*
      (circumscription (vector-map simplified-minimal-polygon-kinematic-models *polygon-movie*)))

;; The force-dynamic relations.
(precompute!)

;; Every instance of every event of the set (distinct objects), then the
;; primitive relations, each printed when it occurs.
(define (instances head)
  (let bind ((variables (cdr head)) (chosen '()))
    (if (null? variables)
        (list (cons (car head) (reverse chosen)))
        (apply append
               (map (lambda (object) (if (member object chosen) '() (bind (cdr variables) (cons object chosen))))
                    (objects))))))
(define (show event)
  (let ((intervals (occurrences-of event)))
    (unless (null? intervals)
      (display (format-event event intervals))
      (newline))))
(for-each (lambda (definition) (for-each show (instances (car definition)))) (aggregate-event-types))
(newline)
(define (pairs relation ordered?)
  (for-each (lambda (x)
              (for-each (lambda (y) (when (or ordered? (<= x y)) (show (list relation x y)))) (objects)))
            (objects)))
(for-each (lambda (x) (show (list 'supported? x))) (objects))
(pairs 'supports? #t)
(pairs 'contacts? #f)
(pairs 'attached? #f)
